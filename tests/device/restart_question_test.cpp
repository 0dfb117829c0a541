// restart_question_test.cpp — SpringBoard's question before a restart on the device: its alert
// as SpringBoard answers it, read back and written as text, drawn over whatever the screen shows,
// and on a running device, where it takes every touch until one of its buttons is tapped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "answers.h"
#include "device/screen/layout.h"
#include "device/screen/state.h"
#include "device_command.h"
#include "device_fixture.h"
#include "devicekit/json.h"
#include "text.h"

namespace {

const answers::Alert kRespring{"Respring?", "The Home Screen will restart. Apps you have open will close.",
                               {"Cancel", "Respring"}, {"cancel", "destructive"}};

// ---- the answer and its text ------------------------------------------------------------------------

TEST(RestartQuestionAnswer, ReadsBackAndShowsInTheStatus) {
  answers::SpringBoard board{"14.4", true, false, {"FernLoop"}, "", {answers::Icon{"com.apple.Preferences", "Settings", true}},
                             std::nullopt, kRespring};
  EXPECT_EQ(answers::springBoardOf(answers::parsed(answers::toJson(board), "a test")), board);
  EXPECT_EQ(cli::text(board), "SpringBoard: iOS 14.4 (13 or later)\n  tweaks loaded: FernLoop\n  alert: Respring?\n"
                              "    | The Home Screen will restart. Apps you have open will close.\n"
                              "    buttons: [Cancel] [Respring]\n");
  // Without an alert the status says what it always said.
  board.alert.reset();
  EXPECT_EQ(answers::springBoardOf(answers::parsed(answers::toJson(board), "a test")), board);
  EXPECT_EQ(cli::text(board), "SpringBoard: iOS 14.4 (13 or later)\n  tweaks loaded: FernLoop\n");
  // An alert answered without its buttons' styles is read with none.
  auto app = answers::settingsAppOf(answers::parsed(
      R"({"running":true,"pages":["ROOT"],"titles":["Settings"],"scrollOffset":0,"rows":[],)"
      R"("alert":{"title":"T","message":"M","buttons":["OK"]}})",
      "a test"));
  ASSERT_TRUE(app.alert);
  EXPECT_EQ(app.alert->buttons, std::vector<std::string>{"OK"});
  EXPECT_TRUE(app.alert->styles.empty());
}

// ---- the screen ----------------------------------------------------------------------------------------

class Measure : public screen::TextMeasure {
 public:
  double width(const std::string& t, double size, bool) const override { return double(t.size()) * size / 2; }
  double height(const std::string&, double size, bool, double) const override { return size * 1.25; }
};

size_t indexOf(const screen::Layout& l, const screen::Element* e) {
  for (size_t i = 0; i < l.elements.size(); ++i)
    if (&l.elements[i] == e) return i;
  return l.elements.size();
}

// Over the home screen, over the Settings app and over the Settings app's own alert alike, the
// question is drawn last, its buttons in their styles: Cancel in bold, the restart in red.
TEST(RestartQuestionScreen, IsDrawnOverEverythingElse) {
  answers::SpringBoard board{"14.4", true, false, {"FernLoop"}, "", {answers::Icon{"com.apple.Preferences", "Settings", true}},
                             std::nullopt, kRespring};
  answers::SettingsApp app;
  app.pages = {"ROOT", "General"};
  app.titles = {"Settings", "General"};
  app.rows = {answers::Row{"About", "About", ""}};
  answers::SettingsApp withAlert = app;
  withAlert.alert = answers::Alert{"FernLoop Path Finder", "About", {"Copy ID", "OK"}};
  struct Case {
    const char* name;
    std::string front;
    const answers::SettingsApp* app;
    std::vector<std::string> buttons;  // every alert button drawn, in order
  } cases[] = {{"home screen", "", nullptr, {"Cancel", "Respring"}},
               {"Settings app", "com.apple.Preferences", &app, {"Cancel", "Respring"}},
               {"Settings app's alert", "com.apple.Preferences", &withAlert, {"Copy ID", "OK", "Cancel", "Respring"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    board.front = c.front;
    screen::Layout l = screen::layOut(screen::fromDevice(board, c.app), Measure());
    EXPECT_EQ(l.texts("alert.button"), c.buttons);
    auto boxes = l.all("alert");
    ASSERT_FALSE(boxes.empty());
    const screen::Element* box = boxes.back();
    EXPECT_EQ(l.texts("alert.title").back(), "Respring?");
    auto buttons = l.all("alert.button");
    const screen::Element* cancel = buttons[buttons.size() - 2];
    const screen::Element* restart = buttons.back();
    EXPECT_EQ(cancel->variant, "cancel");
    EXPECT_TRUE(cancel->bold);
    EXPECT_EQ(restart->variant, "destructive");
    EXPECT_FALSE(restart->bold);
    EXPECT_GT(restart->color.r, 0.9);
    EXPECT_LT(restart->color.b, 0.3);
    EXPECT_TRUE(cancel->box.within(box->box) && restart->box.within(box->box));
    EXPECT_EQ(indexOf(l, restart), l.elements.size() - 1);  // nothing is drawn over it
    EXPECT_EQ(c.app == &withAlert, l.texts("alert.title").front() == "FernLoop Path Finder");
  }
  // A default button stays blue and light, as the Settings app's always were.
  screen::Layout plain = screen::layOut(screen::fromDevice(board, &withAlert), Measure());
  const screen::Element* ok = plain.all("alert.button")[1];
  EXPECT_EQ(ok->variant, "default");
  EXPECT_FALSE(ok->bold);
  EXPECT_LT(ok->color.r, 0.1);
}

// ---- on a running device ------------------------------------------------------------------------------

class RestartQuestionDevice : public test::Device {
 protected:
  json::Value springBoard() {
    test::Result r = run({"--json", "status"});
    EXPECT_EQ(r.status, 0) << r.out;
    auto v = json::parse(r.out);
    EXPECT_TRUE(v && v->find("springboard")) << r.out;
    return v && v->find("springboard") ? *v->find("springboard") : json::Value{};
  }
};

TEST_F(RestartQuestionDevice, TakesEveryTouchUntilAButtonIsTapped) {
  ASSERT_EQ(run({"prefs", "set", "item1", "respring"}).status, 0);
  ASSERT_EQ(run({"prefs", "set-bool", "askBeforeRestarting", "yes"}).status, 0);
  ASSERT_EQ(run({"menu"}).status, 0);
  ASSERT_EQ(run({"choose", "respring"}).status, 0);

  json::Value board = springBoard();
  const json::Value* alert = board.find("alert");
  ASSERT_TRUE(alert && alert->find("title")) << "no alert in SpringBoard's state";
  EXPECT_EQ(alert->find("title")->string, "Respring?");
  std::vector<std::string> styles;
  for (auto& s : alert->find("styles")->items) styles.push_back(s.string);
  EXPECT_EQ(styles, (std::vector<std::string>{"cancel", "destructive"}));

  // The screen draws it; nothing under it takes a touch.
  test::Result shot = run({"--json", "screenshot", root + "/shot.png"});
  ASSERT_EQ(shot.status, 0) << shot.out;
  EXPECT_NE(shot.out.find(R"("role":"alert.button")"), std::string::npos) << shot.out;
  EXPECT_NE(shot.out.find(R"("text":"Respring")"), std::string::npos);
  for (std::vector<std::string> touch : {std::vector<std::string>{"menu"}, {"launch", "com.apple.Preferences"}}) {
    test::Result r = run(touch);
    EXPECT_EQ(r.status, 1) << touch[0];
    EXPECT_NE(r.out.find("an alert is shown (\"Respring?\"): tap one of its buttons first"), std::string::npos) << r.out;
  }
  test::Result wrong = run({"tap", "OK"});
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.out.find("the alert has no button OK"), std::string::npos) << wrong.out;

  // Cancel: the alert goes, nothing was started, and the home screen takes touches again.
  ASSERT_EQ(run({"tap", "Cancel"}).status, 0);
  EXPECT_EQ(springBoard().find("alert")->kind, json::Value::Kind::Null);
  std::string log = run({"log", "SpringBoard"}).out;
  EXPECT_EQ(log.find("starting"), std::string::npos) << log;
  EXPECT_EQ(log.find("brought up"), std::string::npos) << log;
  EXPECT_EQ(run({"menu"}).status, 0);
}

}  // namespace
