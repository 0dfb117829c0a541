// pane_test.cpp — the settings pane and the library agree: every key the pane writes is one the
// library binds (and the other way round), with the same default, domain and notification, read
// from the pane's file and from the preference objects the library made on GNUstep.
#include <gtest/gtest.h>

#include <StandInControls.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "devicekit/property_list.h"
#include "devicekit/unicode.h"
#include "gnustep_fixture.h"

namespace {

using propertylist::Value;
using Type = propertylist::Value::Type;

struct Control {
  std::string cell, defaults, notification;
  std::optional<Type> defaultType;
  bool defaultFlag = false;
  std::string defaultText;
};

// The controls of the pane's page that carry a key, by key.
std::map<std::string, Control> paneControls() {
  std::ifstream in(FERNLOOP_PANE);
  std::stringstream bytes;
  bytes << in.rdbuf();
  Value pane = propertylist::read(bytes.str()).value_or(Value::array());
  EXPECT_EQ(pane.type, Type::Dictionary) << "the pane file is not a dictionary: " << FERNLOOP_PANE;
  std::map<std::string, Control> out;
  for (auto& [name, items] : pane.members) {
    if (name != u"items") continue;
    EXPECT_EQ(items.type, Type::Array);
    for (const Value& entry : items.elements) {
      std::map<std::string, const Value*> fields;
      for (auto& [k, v] : entry.members) fields[unicode::utf8(k)] = &v;
      auto text = [&](const char* k) { return fields.count(k) ? fields[k]->text() : std::string(); };
      if (text("key").empty()) continue;
      Control c;
      c.cell = text("cell");
      c.defaults = text("defaults");
      c.notification = text("PostNotification");
      if (const Value* d = fields.count("default") ? fields["default"] : nullptr) {
        c.defaultType = d->type;
        c.defaultFlag = d->type == Type::Boolean && d->boolean;
        c.defaultText = d->text();
      }
      out[text("key")] = c;
    }
  }
  return out;
}

// Holds what one preference object binds against the pane's controls of those keys.
void expectAgreement(id prefs, const std::map<std::string, Control>& pane, std::set<std::string>& seen) {
  ASSERT_TRUE(prefs);
  std::string identifier = test::utf8(send<"identifier", StrongId>(prefs));
  FLPreferenceBinding bindings[64];
  size_t n = FLPreferencesBindings(prefs, bindings, std::size(bindings));
  ASSERT_LE(n, std::size(bindings));
  ASSERT_GT(n, 0u);
  for (size_t i = 0; i < n; ++i) {
    const FLPreferenceBinding& b = bindings[i];
    SCOPED_TRACE(b.key);
    seen.insert(b.key);
    auto it = pane.find(b.key);
    ASSERT_NE(it, pane.end()) << "bound by the library, missing from the pane";
    const Control& c = it->second;
    EXPECT_EQ(c.defaults, identifier);
    EXPECT_EQ(c.notification, identifier + "/ReloadPrefs");
    EXPECT_GT(FLDarwinObserverCount(c.notification.c_str()), 0u) << "nobody observes what the pane posts";
    if (b.flag) {
      EXPECT_EQ(c.cell, "PSSwitchCell");
      ASSERT_EQ(c.defaultType, Type::Boolean) << "a switch without a default";
      EXPECT_EQ(c.defaultFlag, b.flagDefault != 0);
    } else {
      EXPECT_EQ(c.cell, "PSEditTextCell");
      // An empty field and an absent value both mean no item.
      EXPECT_EQ(b.objectDefault, nil);
      EXPECT_TRUE(!c.defaultType || (c.defaultType == Type::String && c.defaultText.empty()));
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
  expectAgreement(test::global<GlobalRef<objc_object>>("preferences").get(), pane, seen);
  std::set<std::string> rest;
  for (auto& [key, control] : pane)
    if (!seen.count(key)) rest.insert(key);
  EXPECT_EQ(rest, (std::set<std::string>{"pathFinderEnabled", "pathFinderOffersAdd"}));
}

TEST(Pane, AgreesWithWhatTheSettingsAppBinds) {
  auto pane = paneControls();
  std::set<std::string> seen;
  test::DeviceRoot root;
  test::loadLibrary(test::kPreferences);
  expectAgreement(test::global<GlobalRef<objc_object>>("pathFinderPreferences").get(), pane, seen);
  // The path finder's switches, and the slots its "Add to FernLoop" fills.
  std::set<std::string> wanted{"pathFinderEnabled", "pathFinderOffersAdd"};
  for (int i = 1; i <= 12; ++i) wanted.insert("item" + std::to_string(i));
  EXPECT_EQ(seen, wanted);
}

// The pane's bundle localises the texts of its page as a phone looks them up: PreferenceLoader
// hands the folder of FernLoop.plist to the Settings app as the page's bundle, which looks each
// label and the title up in FernLoop.strings (the plist's base name) of the language's .lproj;
// PreferenceLoader then looks the footers up in Localizable.strings. Every text of the page has
// its line in its table in every language, and no table keeps a line for a text it is not asked.
struct PaneTexts {
  std::set<std::string> labels, footers;
};

PaneTexts paneTexts() {
  std::ifstream in(FERNLOOP_PANE);
  std::stringstream bytes;
  bytes << in.rdbuf();
  Value pane = propertylist::read(bytes.str()).value_or(Value::dictionary());
  PaneTexts out;
  auto take = [](const Value& dict, const char* key, std::set<std::string>& into) {
    for (auto& [k, v] : dict.members)
      if (unicode::utf8(k) == key && !v.text().empty()) into.insert(v.text());
  };
  take(pane, "title", out.labels);
  for (auto& [name, value] : pane.members) {
    if (name == u"entry") take(value, "label", out.labels);
    if (name == u"items")
      for (const Value& item : value.elements) {
        take(item, "label", out.labels);
        take(item, "footerText", out.footers);
      }
  }
  return out;
}

// A .strings file in its text form: "key" = "value"; lines and /* comments */. Answers the keys,
// or fails the test at the first line that is neither.
std::map<std::string, std::string> readStrings(const std::string& path) {
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::map<std::string, std::string> out;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty() || line.rfind("/*", 0) == 0) continue;
    std::vector<std::string> quoted;
    std::size_t i = 0;
    std::string rest;
    while (i < line.size()) {
      if (line[i] == '"') {
        std::string q;
        for (++i; i < line.size() && line[i] != '"'; ++i) {
          if (line[i] == '\\' && i + 1 < line.size()) ++i;
          q += line[i];
        }
        ++i;
        quoted.push_back(q);
      } else {
        if (line[i] != ' ') rest += line[i];
        ++i;
      }
    }
    EXPECT_TRUE(quoted.size() == 2 && rest == "=;") << path << ":" << number << " is not \"key\" = \"value\";";
    if (quoted.size() == 2) {
      EXPECT_FALSE(out.count(quoted[0])) << path << ":" << number << " repeats " << quoted[0];
      EXPECT_FALSE(quoted[1].empty()) << path << ":" << number << " has an empty text";
      out[quoted[0]] = quoted[1];
    }
  }
  return out;
}

TEST(Pane, EveryLanguageHasEveryTextOfThePageInTheTableThatIsAsked) {
  PaneTexts texts = paneTexts();
  ASSERT_GT(texts.labels.size(), 10u);
  ASSERT_GT(texts.footers.size(), 3u);
  std::string bundle = std::string(FERNLOOP_PANE).substr(0, std::string(FERNLOOP_PANE).rfind('/'));
  for (const char* language : {"en", "de"}) {
    for (auto [table, wanted] : {std::pair{"FernLoop.strings", &texts.labels}, std::pair{"Localizable.strings", &texts.footers}}) {
      auto strings = readStrings(bundle + "/" + language + ".lproj/" + table);
      std::set<std::string> keys;
      for (auto& [k, v] : strings) keys.insert(k);
      std::vector<std::string> missing, stale;
      std::set_difference(wanted->begin(), wanted->end(), keys.begin(), keys.end(), std::back_inserter(missing));
      std::set_difference(keys.begin(), keys.end(), wanted->begin(), wanted->end(), std::back_inserter(stale));
      EXPECT_TRUE(missing.empty()) << language << "/" << table << " lacks: " << ::testing::PrintToString(missing);
      EXPECT_TRUE(stale.empty()) << language << "/" << table << " has texts it is not asked: " << ::testing::PrintToString(stale);
    }
  }
}

// The path finder's "Add to FernLoop" asks PathFinder.strings of the pane's bundle: English
// keys its own texts, and every language the same keys (a German device shows each of them:
// tests/scenarios/add_to_fernloop_german.script).
TEST(Pane, ThePathFindersTableHasTheSameTextsInEveryLanguage) {
  std::string bundle = std::string(FERNLOOP_PANE).substr(0, std::string(FERNLOOP_PANE).rfind('/'));
  auto en = readStrings(bundle + "/en.lproj/PathFinder.strings");
  auto de = readStrings(bundle + "/de.lproj/PathFinder.strings");
  ASSERT_GE(en.size(), 6u);
  std::set<std::string> enKeys, deKeys;
  for (auto& [k, v] : en) {
    EXPECT_EQ(v, k);
    enKeys.insert(k);
  }
  for (auto& [k, v] : de) {
    EXPECT_NE(v, k) << k << " is not German";
    deKeys.insert(k);
  }
  EXPECT_EQ(deKeys, enKeys);
}

}  // namespace
