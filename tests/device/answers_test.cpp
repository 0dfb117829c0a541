// answers_test.cpp — the hosts' answers: what a host writes is what the command and the screen
// read back, value for value, and an answer missing a member is refused naming it.
#include "answers.h"

#include <gtest/gtest.h>

#include "devicekit/text.h"
#include "text.h"

#include <stdexcept>

namespace {

using namespace answers;

json::Value parsedText(const std::string& text) { return parsed(text, "a test"); }

TEST(Answers, EachReadsBackAsItWasWritten) {
  Processes processes{{Job{"Preferences", 0, 0, "", 0, 0}, Job{"SpringBoard", 4242, 17872, "", 0, 0},
                       Job{"SpringBoard", 0, 0, "Permission denied", 3, 1000}},
                      "14.4", "iPhone10,6"};
  EXPECT_EQ(processesOf(parsedText(toJson(processes))), processes);

  Menu menu{"com.apple.Preferences", "Settings", {"Wi-Fi", "line\nbreak \"quoted\"", ""}};
  EXPECT_EQ(menuOf(parsedText(toJson(menu))), menu);
  EXPECT_EQ(chosenOf(parsedText(toJson(Chosen{"safe mode"}))).entry, "safe mode");

  SpringBoard board{"12.5.1", false, true, {"FernLoop", "Other"}, "", {Icon{"a", "A", false}, Icon{"b", "B", true}}, menu};
  EXPECT_EQ(springBoardOf(parsedText(toJson(board))), board);
  board.menu.reset();
  board.front = "com.apple.Preferences";
  EXPECT_EQ(springBoardOf(parsedText(toJson(board))), board);

  SettingsApp root;
  root.pages = {"ROOT"};
  root.titles = {"Settings"};
  root.search = Search{true, true, false, "Wi"};
  root.scrollOffset = 12.5;
  root.rowHeight = 44;
  root.visibleHeight = 724;
  root.rows = {Row{"WIFI", "Wi-Fi", ""}, Row{"FernLoop", "FernLoop", "/Library/PreferenceLoader/Preferences/FernLoop/icon.png"}};
  root.alert = Alert{"TEXT_SIZE", "first\nsecond", {"Copy ID", "OK"}};
  EXPECT_EQ(settingsAppOf(parsedText(toJson(root))), root);

  SettingsApp pane;
  pane.pages = {"ROOT", "FernLoop"};
  pane.titles = {"Settings", "FernLoop"};
  Specifier group{"PSGroupCell", "Actions", "", "a footer", "", "", std::nullopt, std::nullopt, ""};
  Specifier on{"PSSwitchCell", "Enabled", "Enabled", "", "enabled", "com.tolmaren.fernloop", true, std::nullopt, ""};
  Specifier field{"PSEditTextCell", "Action 1", "Action 1", "", "item1", "com.tolmaren.fernloop", std::nullopt, "", "WIFI"};
  Specifier odd{"", "Odd", "Odd", "", "", "", std::nullopt, std::nullopt, ""};
  pane.pane = Pane{"FernLoop", "FernLoop", {"com.other"}, {group, on, field, odd}};
  EXPECT_EQ(settingsAppOf(parsedText(toJson(pane))), pane);

  SettingsApp gone;
  gone.running = false;
  EXPECT_EQ(toJson(gone), "{\"running\":false}\n");
  EXPECT_EQ(settingsAppOf(parsedText(toJson(gone))), gone);
}

TEST(Answers, AnAnswerMissingAMemberIsRefusedNamingIt) {
  struct Case {
    const char* text;
    const char* names;
  };
  const Case boards[] = {
      {R"({"generation":"13 or later","safeMode":false,"tweaks":[],"icons":[],"menu":null})", "systemVersion"},
      {R"({"systemVersion":"14.4","generation":"13 or later","safeMode":false,"tweaks":[1],"icons":[],"menu":null})", "tweaks"},
      {R"({"systemVersion":"14.4","generation":"13 or later","safeMode":false,"tweaks":[],"icons":[{"bundle":"a"}],"menu":null})", "name"},
      {R"({"systemVersion":"14.4","generation":"13 or later","safeMode":false,"tweaks":[],"icons":[],"menu":{"bundle":"a","name":"A"}})", "entries"},
  };
  for (const Case& c : boards) {
    try {
      springBoardOf(parsedText(c.text));
      ADD_FAILURE() << c.text << " was read";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.names), std::string::npos) << c.text << ": " << e.what();
    }
  }
  EXPECT_THROW(settingsAppOf(parsedText(R"({"running":true,"pages":[],"titles":[]})")), std::invalid_argument);
  EXPECT_THROW(processesOf(parsedText(R"({"jobs":[{"name":"SpringBoard","pid":1}]})")), std::invalid_argument);
  EXPECT_THROW(parsed("Menu of Settings:\n", "SpringBoard"), std::invalid_argument);  // text is no answer
}

// A title or a label the host shortened is shown as it came, with the length of the whole text;
// what the host sends whole (a field's text) is shortened by the command.
TEST(AnswersAsText, WhatTheHostShortenedIsNotShortenedAgain) {
  const std::string title(100000, 't'), label(120000, 'l'), typed(150000, 'y');  // past 64 KiB
  SettingsApp app;
  app.pages = {"ROOT", "FernLoop"};
  app.titles = {"Settings", devicekit::shortened(title)};
  Specifier field{"PSEditTextCell", devicekit::shortened(label), "Action 1", "", "item1", "d", std::nullopt, typed, ""};
  app.pane = Pane{"FernLoop", devicekit::shortened(title), {}, {field}};
  std::string text = cli::text(settingsAppOf(parsedText(toJson(app))));
  for (const char* count : {"(100000 bytes in all)", "(120000 bytes in all)", "(150002 bytes in all)"})
    EXPECT_NE(text.find(count), std::string::npos) << count << " in\n" << text.substr(0, 400);
  EXPECT_EQ(text.find(std::to_string(devicekit::shortened(title).size()) + " bytes in all"), std::string::npos) << text;
}

// launchd says the device's version and model beside its jobs; the answer of a launchd that
// does not (an older build's, still running) reads as saying nothing of them, so that status
// reads them from the device itself.
TEST(Answers, LaunchdsDeviceIsOptional) {
  Processes said = processesOf(parsedText(R"({"jobs":[],"systemVersion":"16.7","productType":"iPad7,11"})"));
  EXPECT_EQ(said.systemVersion, "16.7");
  EXPECT_EQ(said.productType, "iPad7,11");
  Processes older = processesOf(parsedText(R"({"jobs":[{"name":"SpringBoard","pid":null}]})"));
  EXPECT_EQ(older.jobs.size(), 1u);
  EXPECT_EQ(older.systemVersion, "");
  EXPECT_EQ(older.productType, "");
}

}  // namespace
