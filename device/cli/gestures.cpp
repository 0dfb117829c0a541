// gestures.cpp — what a finger does on the device: long-press an icon, choose an entry of its
// menu, tap an icon, and the Settings app's taps, scrolls, typing and presses.
#include <map>

#include "cli.h"
#include "devicekit/text.h"
#include "text.h"

namespace cli {

namespace {

// The number of the open menu's first entry titled `title`, as SpringBoard's state has it; the
// number itself when `title` is one.
std::string entryNumber(Invocation& in, const std::string& title) {
  if (!title.empty() && title.find_first_not_of("0123456789") == std::string::npos) return title;
  auto state = answerOf(call(*in.bus, device::kSpringBoardName, {"state"}), answers::springBoardOf, "SpringBoard");
  if (!state.menu) fail("no menu is open: long-press an icon first (menu [BUNDLE_ID])");
  for (size_t i = 0; i < state.menu->entries.size(); ++i)
    if (state.menu->entries[i] == title) return std::to_string(i + 1);
  fail("the open menu has no entry " + devicekit::visible(title));
}

}  // namespace

std::string menuCommand(Invocation& in) {
  std::vector<std::string> args{"menu"};
  if (in.a.size() > 1) args.push_back(in.a[1]);
  std::string answer = call(*in.bus, device::kSpringBoardName, args);
  return in.o.json ? answer : text(answerOf(answer, answers::menuOf, "SpringBoard"));
}

std::string chooseCommand(Invocation& in) {
  std::string answer = call(*in.bus, device::kSpringBoardName, {"choose", entryNumber(in, in.a[1])});
  return in.o.json ? answer : text(answerOf(answer, answers::chosenOf, "SpringBoard"));
}

std::string launchCommand(Invocation& in) {
  return call(*in.bus, device::kSpringBoardName, {"launch", in.a[1]});
}

// A gesture in the Settings app: the request its host answers for each command.
std::string settingsGesture(Invocation& in) {
  static const std::map<std::string, std::string> kRequests{
      {"open", "tap-row"}, {"scroll", "scroll"}, {"type", "type"}, {"flip", "flip"},
      {"fill", "fill"},    {"clear", "clear"},   {"tap", "tap"},   {"longpress", "longpress"}};
  bus::Connection& c = *in.bus;
  if (!running(c, device::kPreferencesName)) fail("the Settings app is not running: choose one of its items first");
  std::vector<std::string> args{kRequests.at(in.a[0])};
  args.insert(args.end(), in.a.begin() + 1, in.a.end());
  double timeout = 30;
  if (in.a[0] == "longpress") {  // the press lasts as long as asked, the answer comes after it
    args.push_back(std::to_string(in.o.seconds));
    timeout += in.o.seconds;
  }
  // A gesture in the Settings app is made with the app in front: the user switches back to it.
  if (running(c, device::kSpringBoardName)) call(c, device::kSpringBoardName, {"switch-to", "com.apple.Preferences"});
  return call(c, device::kPreferencesName, std::move(args), timeout);
}

// An alert of SpringBoard's is over everything, the Settings app included: a tap goes to its
// buttons while one is shown, and to the Settings app's alert otherwise.
std::string tapCommand(Invocation& in) {
  bus::Connection& c = *in.bus;
  if (running(c, device::kSpringBoardName)) {
    auto state = answerOf(call(c, device::kSpringBoardName, {"state"}), answers::springBoardOf, "SpringBoard");
    if (state.alert) return call(c, device::kSpringBoardName, {"tap", in.a[1]});
  }
  return settingsGesture(in);
}

}  // namespace cli
