// language_test.cpp — a device in a language: the settings pane shown from its bundle's strings
// as a phone looks them up, and a language that is a name, never a path.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "device_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::Device;
using test::readAll;
using test::Result;
using test::runProgram;
using test::Words;
using test::operator+;

// The Settings app shows a pane in the device's language, from the strings of the pane's bundle
// folder; the rows keep the identifiers their file gives them, whatever they are labelled; a
// language the bundle lacks shows the texts as written. The pane's row has the bundle's icon.
struct LanguageCase {
  const char* language;
  const char* enabled;  // the switch's label as shown
  const char* footer;   // the start of the first group's footer as shown
};

class Language : public Device, public ::testing::WithParamInterface<LanguageCase> {
 protected:
  void SetUp() override { startWith({"--language", GetParam().language}); }
};

TEST_P(Language, ThePaneSpeaksItAndKeepsItsIdentifiers) {
  ok({"launch", "com.apple.Preferences"});
  // The pane's row shows its bundle's icon, in the state and in the picture.
  std::string rows = ok({"settings", "--json"});
  EXPECT_TRUE(has(rows, "\"id\":\"FernLoop\",\"label\":\"FernLoop\",\"icon\":\"/Library/PreferenceLoader/Preferences/FernLoop/icon.png\""))
      << rows;
  ok({"scroll", "2000"});
  std::string shot = ok({"screenshot", root + "/shot.png", "--json"});
  EXPECT_TRUE(has(shot, "\"role\":\"row.icon\",\"box\":")) << shot;
  EXPECT_TRUE(has(shot, "\"image\":\"/Library/PreferenceLoader/Preferences/FernLoop/icon.png\"")) << shot;
  ok({"scroll", "0"});
  ok({"open", "FernLoop"});
  std::string page = ok({"settings"});
  EXPECT_TRUE(has(page, std::string("      ") + GetParam().enabled + ": on")) << page;
  EXPECT_TRUE(has(page, std::string("      (") + GetParam().footer)) << page;
  ok({"flip", "Enabled"});
  EXPECT_TRUE(has(ok({"settings"}), std::string("      ") + GetParam().enabled + ": off"));
  EXPECT_TRUE(has(ok({"prefs", "show"}), "enabled")) << "the switch wrote its key";
}

INSTANTIATE_TEST_SUITE_P(Table, Language,
                         ::testing::Values(LanguageCase{"de", "Aktiviert", "F\xC3\xBCgt dem Men\xC3\xBC"},
                                           LanguageCase{"en", "Enabled", "Adds your own quick actions"},
                                           LanguageCase{"fr", "Enabled", "Adds your own quick actions"}),
                         [](const auto& info) { return std::string(info.param.language); });

// Each text is looked up in the tables a phone reads it from: a footer in Localizable.strings
// alone, a label in FernLoop.strings and then, what that gave, in Localizable.strings again (as
// PreferenceLoader re-localises a page in a folder of its own). A footer that only
// FernLoop.strings translates stays as written; a label that only Localizable.strings has is
// translated by the second look-up.
TEST_F(Device, EachTextComesFromTheTableAPhoneReadsItFrom) {
  startWith({"--language", "de"});
  const std::string lproj = root + "/Library/PreferenceLoader/Preferences/FernLoop/de.lproj/";
  const std::string footer = "Adds your own quick actions to the menu you get when you press and hold the Settings icon on "
                             "the Home Screen.";
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  };
  std::string localizable = read(lproj + "Localizable.strings"), plist = read(lproj + "FernLoop.strings");
  size_t line = localizable.find("\"" + footer + "\"");
  ASSERT_NE(line, std::string::npos);
  std::string footerLine = localizable.substr(line, localizable.find('\n', line) + 1 - line);
  localizable.erase(line, footerLine.size());
  std::string labelLine = "\"Enabled\" = \"Aktiviert\";\n";
  ASSERT_NE(plist.find(labelLine), std::string::npos);
  plist.replace(plist.find(labelLine), labelLine.size(), footerLine);
  localizable += labelLine;
  std::ofstream(lproj + "Localizable.strings") << localizable;
  std::ofstream(lproj + "FernLoop.strings") << plist;
  ok({"launch", "com.apple.Preferences"});
  ok({"open", "FernLoop"});
  std::string page = ok({"settings"});
  EXPECT_TRUE(has(page, "      (" + footer + ")")) << page;
  EXPECT_TRUE(has(page, "      Aktiviert: on")) << page;
  EXPECT_TRUE(has(page, "(Jedes Feld ist eine Aktion")) << "the other footers stay German: " << page;
}

TEST_F(Device, ALanguageIsANameNeverAPath) {
  for (const char* bad : {"../de", "de/..", "", "d e", "-x"}) {
    Result r = run({"create", "--language", bad});
    EXPECT_NE(r.status, 0) << bad << ": " << r.out;
  }
}

}  // namespace
