// pane_test.cpp — the settings pane and the library agree: every key the pane writes is one the
// library binds (and the other way round), with the same default, domain and notification, read
// from the pane's file and from the preference objects the library made.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "host/notify.h"
#include "host/plist.h"
#include "host/prefs.h"
#include "support.h"

namespace {

struct Control {
  std::string cell, defaults, notification;
  StrongId defaultValue;
};

// The controls of the pane's page that carry a key, by key.
std::map<std::string, Control> paneControls() {
  std::ifstream in(FERNLOOP_PANE);
  std::stringstream bytes;
  bytes << in.rdbuf();
  auto pane = ref_cast<NSDictionary>(plist::read(bytes.str()));
  EXPECT_TRUE(pane) << "the pane file is not a dictionary: " << FERNLOOP_PANE;
  std::map<std::string, Control> out;
  auto* items = pane ? obj_cast<NSArray>(pane->objectForKey(u"items")) : nullptr;
  EXPECT_TRUE(items);
  if (!items) return out;
  auto text = [](const NSDictionary* d, std::u16string_view k) {
    auto* s = obj_cast<NSString>(d->objectForKey(k));
    return s ? s->utf8() : std::string();
  };
  for (auto& entry : items->items()) {
    auto* d = obj_cast<NSDictionary>(entry.get());
    if (!d || text(d, u"key").empty()) continue;
    out[text(d, u"key")] = {text(d, u"cell"), text(d, u"defaults"), text(d, u"PostNotification"),
                            StrongId(d->objectForKey(u"default"))};
  }
  return out;
}

// Holds what one preference object binds against the pane's controls of those keys.
void expectAgreement(const HBPreferences* prefs, const std::map<std::string, Control>& pane, std::set<std::string>& seen) {
  ASSERT_TRUE(prefs);
  for (const HBPreferences::Bound& b : prefs->bound()) {
    SCOPED_TRACE(b.key);
    seen.insert(b.key);
    auto it = pane.find(b.key);
    ASSERT_NE(it, pane.end()) << "bound by the library, missing from the pane";
    const Control& c = it->second;
    EXPECT_EQ(c.defaults, prefs->identifier());
    EXPECT_EQ(c.notification, prefs->identifier() + "/ReloadPrefs");
    EXPECT_GT(darwinObserverCount(c.notification), 0u) << "nobody observes what the pane posts";
    if (b.flag) {
      EXPECT_EQ(c.cell, "PSSwitchCell");
      auto* n = obj_cast<NSNumber>(c.defaultValue.get());
      ASSERT_TRUE(n) << "a switch without a default";
      EXPECT_EQ(n->boolValue(), b.flagDefault);
    } else {
      EXPECT_EQ(c.cell, "PSEditTextCell");
      // An empty field and an absent value both mean no item.
      auto* s = obj_cast<NSString>(c.defaultValue.get());
      EXPECT_TRUE(!b.objectDefault && (!c.defaultValue || (s && s->units.empty())));
    }
  }
}

// SpringBoard binds every key of the pane but the path finder's, which the next test finds bound
// in the Settings app: between them, no key of the pane is read by nobody.
TEST(Pane, AgreesWithWhatSpringBoardBinds) {
  auto pane = paneControls();
  ASSERT_FALSE(pane.empty());
  std::set<std::string> seen;
  test::DeviceRoot root;
  test::loadLibrary(test::kSpringBoard);
  expectAgreement(test::global<GlobalRef<HBPreferences>>("preferences").get(), pane, seen);
  std::set<std::string> rest;
  for (auto& [key, control] : pane)
    if (!seen.count(key)) rest.insert(key);
  EXPECT_EQ(rest, (std::set<std::string>{"pathFinderEnabled"}));
}

TEST(Pane, AgreesWithWhatTheSettingsAppBinds) {
  auto pane = paneControls();
  std::set<std::string> seen;
  test::DeviceRoot root;
  test::loadLibrary(test::kPreferences);
  expectAgreement(test::global<GlobalRef<HBPreferences>>("pathFinderPreferences").get(), pane, seen);
  EXPECT_EQ(seen, (std::set<std::string>{"pathFinderEnabled"}));
}

}  // namespace
