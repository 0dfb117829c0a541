// config_test.cpp — the SpringBoard bindings and the item list, in a SpringBoard process on GNUstep.
#include <gtest/gtest.h>

#include <StandInControls.h>

#include <cmath>
#include <filesystem>

#include "device/common.h"
#include "devicekit/domain.h"
#include "domain_values.h"
#include "gnustep_fixture.h"

namespace {

using test::str;

class SpringBoardConfig : public ::testing::Test {
 protected:
  test::DeviceRoot root;
  void load(const NSDictionary* domain) {
    if (domain) test::writeDomain(root, domain);
    test::loadLibrary(test::kSpringBoard);
  }
  std::vector<std::string> items() { return test::strings(test::global<GlobalRef<NSMutableArray>>("itemsList")); }
  BOOL flag(const char* name) { return test::global<BOOL>(name); }
};

TEST_F(SpringBoardConfig, AFreshDomainGivesTheDefaults) {
  load(nullptr);
  EXPECT_EQ(flag("enabled"), YES);
  EXPECT_EQ(flag("fernLoopItemsAboveStockItems"), NO);
  EXPECT_EQ(flag("removeStockItems"), NO);
  EXPECT_EQ(flag("reverseItemsOrder"), NO);
  for (int i = 1; i <= 12; ++i) EXPECT_FALSE(test::global<GlobalRef<objc_object>>(("item" + std::to_string(i)).c_str())) << i;
  EXPECT_TRUE(items().empty());
  ASSERT_TRUE(test::global<GlobalRef<NSMutableArray>>("itemsList"));  // built, though empty
}

struct ListCase {
  const char* name;
  std::vector<std::pair<std::string, StrongId>> domain;
  std::vector<std::string> expected;
};

class ItemList : public SpringBoardConfig, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ItemList, IsBuiltFromTheSlots) {
  auto domain = test::dict(GetParam().domain);
  load(domain);
  EXPECT_EQ(items(), GetParam().expected);
}

std::vector<std::pair<std::string, StrongId>> all12() {
  std::vector<std::pair<std::string, StrongId>> d;
  for (int i = 1; i <= 12; ++i) d.push_back({"item" + std::to_string(i), str("P" + std::to_string(i))});
  return d;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ItemList,
    ::testing::Values(
        ListCase{"none", {}, {}},
        ListCase{"gaps", {{"item1", str("A")}, {"item2", str("  ")}, {"item3", str("B")}, {"item7", str("C")}}, {"A", "B", "C"}},
        ListCase{"reversed", {{"item1", str("A")}, {"item3", str("B")}, {"item7", str("C")}, {"reverseItemsOrder", test::boolean(true)}}, {"C", "B", "A"}},
        ListCase{"reversedOne", {{"item5", str("A")}, {"reverseItemsOrder", test::boolean(true)}}, {"A"}},
        ListCase{"disabled", [] { auto d = all12(); d.push_back({"enabled", test::boolean(false)}); return d; }(), {}},
        ListCase{"twelve", all12(), {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11", "P12"}},
        ListCase{"trimmed", {{"item1", str("  \tGeneral/About\n")}, {"item2", str(" \t\r\n")}}, {"General/About"}},
        ListCase{"innerSpaceKept", {{"item1", str(" safe mode ")}, {"item2", str("a\nb")}}, {"safe mode", "a\nb"}},
        ListCase{"unicodeSpaces", {{"item1", test::units(u"\u00A0WIFI\u3000")}}, {"WIFI"}},
        ListCase{"zeroWidthSpaceKept", {{"item1", test::units(u"ABOUT\u200B")}}, {"ABOUT\xE2\x80\x8B"}},
        ListCase{"duplicates", {{"item1", str("WIFI")}, {"item2", str("WIFI")}}, {"WIFI", "WIFI"}},
        ListCase{"nonStringSlotIsPassedOver", {{"item1", test::number(3)}, {"item2", test::array({str("X")})}, {"item3", str("Y")}}, {"Y"}},
        ListCase{"enabledAsString", {{"item1", str("A")}, {"enabled", str("no")}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SpringBoardConfig, TheListFollowsReloadsOnly) {
  load(test::dict({{"item1", str("A")}, {"item2", str("B")}}));
  test::writeDomain(root, test::dict({{"item1", str("A")}, {"item2", str("B")}, {"reverseItemsOrder", test::boolean(true)}}));
  test::runLoop();
  EXPECT_EQ(items(), (std::vector<std::string>{"A", "B"}));  // no notification yet
  test::postReload();
  EXPECT_EQ(items(), (std::vector<std::string>{"B", "A"}));
  // enabled NO reads NO by the time the list is rebuilt.
  test::writeDomain(root, test::dict({{"item1", str("A")}, {"enabled", test::boolean(false)}}));
  test::postReload();
  EXPECT_EQ(flag("enabled"), NO);
  EXPECT_TRUE(items().empty());
}

// Cephei updates the bound variables from an observer of the reload notification of its own, and
// the Darwin center calls the observers of one name in no promised order: in either order, each
// reload leaves itemsList as the domain says now, never as it said one change before.
class ReloadInEitherOrder : public SpringBoardConfig, public ::testing::WithParamInterface<FLNotifyOrder> {
 protected:
  void SetUp() override { FLNotifySetDeliveryOrder(GetParam()); }
  void TearDown() override { FLNotifySetDeliveryOrder(FLNotifyOrderRegistration); }
};

struct Change {
  const char* what;
  std::vector<std::pair<std::string, StrongId>> domain;
  std::vector<std::string> expected;
};

TEST_P(ReloadInEitherOrder, EveryReloadShowsTheDomainAsItIsNow) {
  load(test::dict({{"item1", str("A")}}));
  ASSERT_EQ(items(), (std::vector<std::string>{"A"}));
  const Change changes[] = {
      {"added", {{"item1", str("A")}, {"item2", str("B")}, {"item5", str("C")}}, {"A", "B", "C"}},
      {"removed", {{"item1", str("A")}, {"item5", str("C")}}, {"A", "C"}},
      {"reordered", {{"item1", str("C")}, {"item2", str(" A ")}}, {"C", "A"}},
      {"reversed", {{"item1", str("C")}, {"item2", str("A")}, {"reverseItemsOrder", test::boolean(true)}}, {"A", "C"}},
      {"disabled", {{"item1", str("C")}, {"item2", str("A")}, {"enabled", test::boolean(false)}}, {}},
      {"enabledAgain", {{"item1", str("C")}, {"item2", str("A")}, {"item3", str("D")}}, {"C", "A", "D"}},
      {"emptied", {}, {}},
      {"refilled", {{"item12", str("Z")}}, {"Z"}},
  };
  for (const Change& change : changes) {
    test::writeDomain(root, test::dict(change.domain));
    test::postReload();
    EXPECT_EQ(items(), change.expected) << change.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, ReloadInEitherOrder,
                         ::testing::Values(FLNotifyOrderRegistration, FLNotifyOrderReversed),
                         [](const auto& info) {
                           return std::string(info.param == FLNotifyOrderReversed ? "reversed" : "registration");
                         });

// What the change block relies on of the preference library, as Cephei does it: a block taking
// nothing, run once on registration, then after each reload with the variables already current.
TEST(ChangeBlock, RunsOnRegistrationThenAfterEachReloadOnTheNewValues) {
  test::DeviceRoot root;
  test::writeDomain(root, test::dict({{"enabled", test::boolean(false)}}));
  StrongId prefs = test::allocate("HBPreferences");
  prefs = send<"initWithIdentifier:", StrongId>(prefs.get(), str("com.tolmaren.fernloop"));
  BOOL flag = YES;
  send<"registerBool:default:forKey:">(prefs.get(), &flag, YES, str("enabled").get());
  std::vector<BOOL> seen;
  send<"registerPreferenceChangeBlock:">(prefs.get(), ns::block([&] { seen.push_back(flag); }).get());
  EXPECT_EQ(seen, std::vector<BOOL>{NO});
  test::writeDomain(root, test::dict({{"enabled", test::boolean(true)}}));
  test::postReload();
  EXPECT_EQ(seen, (std::vector<BOOL>{NO, YES}));
  // A file that does not parse changes nothing, and no block runs.
  test::writeDomainBytes(root, "<plist><dict><key>enabled");
  test::postReload();
  EXPECT_EQ(seen, (std::vector<BOOL>{NO, YES}));
}

TEST_F(SpringBoardConfig, EachRebuildPutsANewList) {
  load(test::dict({{"item1", str("A")}}));
  Ref<NSMutableArray> first = test::global<GlobalRef<NSMutableArray>>("itemsList").get();
  test::postReload();
  Ref<NSMutableArray> second = test::global<GlobalRef<NSMutableArray>>("itemsList").get();
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(test::strings(first), test::strings(second));
}

TEST_F(SpringBoardConfig, ABrokenFileKeepsTheLastGoodItems) {
  load(test::dict({{"item1", str("A")}}));
  test::writeDomainBytes(root, "<?xml version=\"1.0\"?><plist><dict><key>item1</key><string>B");
  test::postReload();
  EXPECT_EQ(items(), (std::vector<std::string>{"A"}));
  // Keys bind one by one: a list in item1 costs item1, not item2.
  test::writeDomain(root, test::dict({{"item1", test::array({str("B")})}, {"item2", str("C")}}), true);
  test::postReload();
  EXPECT_EQ(items(), (std::vector<std::string>{"C"}));
  test::writeDomain(root, test::dict({{"item1", str("B")}}));
  test::postReload();
  EXPECT_EQ(items(), (std::vector<std::string>{"B"}));
}

// A binary property list whose item3 is UTF-16 text holding a lone surrogate, as a hand-written
// or damaged file can hold.
std::string loneSurrogateDomain() {
  std::string b = "bplist00";
  b += "\xD1\x01\x02";                                  // object 0: {1: 2}
  b += "\x55item3";                                       // object 1: "item3"
  b += std::string("\x64\x00\x20\xD8\x3D\x00\x5A\x00\x20", 9);  // object 2: " \uD83DZ "
  size_t table = b.size();
  b += std::string("\x08\x0B\x11", 3);
  b += std::string(6, '\0') + "\x01\x01";
  b += std::string(7, '\0') + "\x03" + std::string(8, '\0') + std::string(7, '\0') + char(table);
  return b;
}

TEST_F(SpringBoardConfig, HostileSlotValues) {
  std::string big(1 << 20, 'x');
  // Every code unit is kept, NUL included, in a binary file as the platform keeps it.
  auto withNul = test::units(std::u16string(u"a\0b", 3));
  auto nulAround = test::units(std::u16string(u"\0X\0", 3));
  test::writeDomain(root, test::dict({{"item1", str(" " + big + " ")}, {"item2", withNul}, {"item3", nulAround}}), true);
  load(nullptr);
  NSMutableArray* list = test::global<GlobalRef<NSMutableArray>>("itemsList").get();
  ASSERT_EQ(ns::count(list), 3u);
  EXPECT_EQ(test::utf8(ns::objectAtIndex(list, 0)), big);
  EXPECT_EQ(test::unitsOf(obj_cast<NSString>(ns::objectAtIndex(list, 1))), std::u16string(u"a\0b", 3));
  EXPECT_EQ(test::unitsOf(obj_cast<NSString>(ns::objectAtIndex(list, 2))), std::u16string(u"\0X\0", 3));
  // A string holding a lone surrogate is kept as it is, as a phone keeps it: trimmed, the entry
  // holds the surrogate and the letter.
  test::writeDomainBytes(root, loneSurrogateDomain());
  test::postReload();
  list = test::global<GlobalRef<NSMutableArray>>("itemsList").get();
  ASSERT_EQ(ns::count(list), 1u);
  EXPECT_EQ(test::unitsOf(obj_cast<NSString>(ns::objectAtIndex(list, 0))), u"\xD83D" u"Z");
}

TEST(SettingsConfig, ThePathFinderFlagIsBoundAndFollowsItsOwnReloads) {
  test::DeviceRoot root;
  test::loadLibrary(test::kPreferences);
  EXPECT_EQ(test::global<BOOL>("pathFinderEnabled"), NO);
  EXPECT_FALSE(test::global<GlobalRef<objc_object>>("preferences"));
  test::writeDomain(root, test::dict({{"pathFinderEnabled", test::boolean(true)}}));
  test::postReload();
  EXPECT_EQ(test::global<BOOL>("pathFinderEnabled"), YES);
}

// A domain holding every kind of value the device keeps, as the device's writers write it: what
// Foundation cannot hold (128-bit integers) costs the tweak none of its settings, and text keeps
// every code unit (a leading U+FEFF, a lone surrogate).
TEST_F(SpringBoardConfig, ADomainOfEveryTypeStillGivesItsItemsAndSwitches) {
  using domain::Value;
  Value d = domain_values::everyType();
  d.set(u"item1", Value::ofUtf8("WIFI"));
  d.set(u"item2", Value::ofString(u"x\xDC00y"));
  d.set(u"item3", Value::ofInteger(domain_values::pow2(100)));  // no string: passed over
  d.set(u"item4", Value::ofString(u"\xFEFFGENERAL"));
  d.set(u"reverseItemsOrder", Value::ofBoolean(true));
  d.set(u"removeStockItems", Value::ofInteger(domain_values::pow2(64)));  // a number that is not zero
  d.set(u"fernLoopItemsAboveStockItems", Value::ofInteger(-domain_values::pow2(64)));
  // Dates and reals of no number, or past any calendar: GNUstep raised for a date of NaN.
  Value odd = Value::array();
  for (double x : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300}) {
    odd.elements.push_back(Value::ofDate(x));
    odd.elements.push_back(Value::ofReal(x));
  }
  d.set(u"odd", std::move(odd));
  ASSERT_TRUE(domain::update(domain::fileOf(root.path(), "com.tolmaren.fernloop"), [&](Value& v) { v = d; }));
  load(nullptr);
  NSMutableArray* list = test::global<GlobalRef<NSMutableArray>>("itemsList").get();
  ASSERT_EQ(ns::count(list), 3u);
  std::vector<std::u16string> entries;
  for (NSUInteger i = 0; i < 3; ++i) entries.push_back(test::unitsOf(obj_cast<NSString>(ns::objectAtIndex(list, i))));
  EXPECT_EQ(entries, (std::vector<std::u16string>{u"\xFEFFGENERAL", u"x\xDC00y", u"WIFI"}));
  EXPECT_EQ(flag("enabled"), YES);
  EXPECT_EQ(flag("reverseItemsOrder"), YES);
  EXPECT_EQ(flag("removeStockItems"), YES);
  EXPECT_EQ(flag("fernLoopItemsAboveStockItems"), YES);
}

// A domain nobody has written is empty, not refused: the items go.
TEST_F(SpringBoardConfig, ARemovedFileIsAnEmptyDomain) {
  load(test::dict({{"item1", str("A")}, {"enabled", test::boolean(false)}}));
  ASSERT_EQ(flag("enabled"), NO);
  std::filesystem::remove(root.path() + test::kDomainFile);
  test::postReload();
  EXPECT_EQ(flag("enabled"), YES);
  EXPECT_TRUE(items().empty());
}

// The library asks its host's source for each domain, as a phone's asks the preference daemon.
// What answers no dictionary is refused: the values last read stay and no change block runs. A
// process with no source reads nothing: every variable holds its default.
TEST(DomainSource, WhatTheSourceAnswersIsTheDomain) {
  struct Source {
    std::vector<std::string> asked;
    StrongId answer;
  };
  static Source source;
  FLPreferencesSetDomainSource(
      [](id identifier, void* context) -> id {
        auto* s = static_cast<Source*>(context);
        s->asked.push_back(test::utf8(identifier));
        return s->answer.get();
      },
      &source);
  source.answer = StrongId(test::dict({{"enabled", test::boolean(false)}}));
  StrongId prefs = test::allocate("HBPreferences");
  prefs = send<"initWithIdentifier:", StrongId>(prefs.get(), str("com.example.one"));
  BOOL flag = YES;
  send<"registerBool:default:forKey:">(prefs.get(), &flag, YES, str("enabled").get());
  std::vector<BOOL> seen;
  send<"registerPreferenceChangeBlock:">(prefs.get(), ns::block([&] { seen.push_back(flag); }).get());
  EXPECT_EQ(source.asked, std::vector<std::string>{"com.example.one"});
  struct Step {
    const char* what;
    StrongId answer;
    std::vector<BOOL> seen;
  };
  const Step steps[] = {
      {"refused", nullptr, {NO}},
      {"no dictionary", StrongId(test::array({str("enabled")})), {NO}},
      {"read", StrongId(test::dict({{"enabled", test::boolean(true)}})), {NO, YES}},
      {"read empty", StrongId(test::dict({})), {NO, YES, YES}},
  };
  for (const Step& step : steps) {
    source.answer = step.answer;
    FLPreferencesReload(prefs.get());
    EXPECT_EQ(seen, step.seen) << step.what;
  }
  EXPECT_EQ(source.asked.size(), 5u);
  FLPreferencesSetDomainSource(nullptr, nullptr);
  source.answer = StrongId(test::dict({{"enabled", test::boolean(false)}}));
  FLPreferencesReload(prefs.get());
  EXPECT_EQ(seen, (std::vector<BOOL>{NO, YES, YES}));
  StrongId other = test::allocate("HBPreferences");
  other = send<"initWithIdentifier:", StrongId>(other.get(), str("com.example.one"));
  BOOL otherFlag = NO;
  send<"registerBool:default:forKey:">(other.get(), &otherFlag, YES, str("enabled").get());
  EXPECT_EQ(otherFlag, YES);
  EXPECT_EQ(source.asked.size(), 5u);
  device::servePreferenceDomains();
}

// The device serves a domain by its name alone: a name that is a path reads nothing.
TEST(DomainSource, TheDeviceServesDomainsByNameOnly) {
  test::DeviceRoot root;
  root.write("/var/mobile/Library/evil.plist", "<plist><dict><key>enabled</key><false/></dict></plist>");
  root.write("/var/mobile/Library/Preferences/com.example.good.plist", "<plist><dict><key>enabled</key><false/></dict></plist>");
  for (const char* name : {"../evil", "com.example.good"}) {
    StrongId prefs = test::allocate("HBPreferences");
    prefs = send<"initWithIdentifier:", StrongId>(prefs.get(), str(name));
    BOOL enabled = send<"boolForKey:", BOOL>(prefs.get(), str("enabled").get());
    bool read = send<"objectForKey:", id>(prefs.get(), str("enabled").get()) != nil;
    EXPECT_EQ(enabled, NO) << name;
    EXPECT_EQ(read, std::string(name) == "com.example.good") << name;
  }
}

// The one rule of a flag, which the bound variables, -boolForKey: and the pane's switches follow.
TEST(FlagRule, ANumberOrAStringGivesItsBoolValueAnythingElseNo) {
  struct Case {
    const char* what;
    StrongId value;
    BOOL absent, flag;
  };
  const Case cases[] = {
      {"nil, absent YES", nullptr, YES, YES},
      {"nil, absent NO", nullptr, NO, NO},
      {"true", test::boolean(true), NO, YES},
      {"false", test::boolean(false), YES, NO},
      {"2", test::number(2), NO, YES},
      {"0", test::number(0), YES, NO},
      {"\"YES\"", StrongId(str("YES")), NO, YES},
      {"\"1\"", StrongId(str("1")), NO, YES},
      {"\"no\"", StrongId(str("no")), YES, NO},
      {"\"\"", StrongId(str("")), YES, NO},
      {"a list", StrongId(test::array({str("YES")})), YES, NO},
      {"a dictionary", StrongId(test::dict({{"a", test::boolean(true)}})), YES, NO},
  };
  for (const Case& c : cases) EXPECT_EQ(bool(FLPreferencesFlagOf(c.value.get(), c.absent)), bool(c.flag)) << c.what;
}

}  // namespace
