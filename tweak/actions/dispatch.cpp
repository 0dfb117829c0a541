// dispatch.cpp — the activation replacements and the action of each configured item.
#include <uikit.h>

#include <optional>
#include <string_view>

#include "actions.h"
#include "menu/menu.h"
#include "config/config.h"
#include "messages/messages.h"
#include "hooks/queries.h"
#include "hooks/table.h"

namespace {

// Every program lives under the jailbreak's root, the build's one layout constant: "" (rootful)
// or "/var/jb" (rootless).
#define JAILBREAK(path) FERNLOOP_JAILBREAK_ROOT path

// FernLoop's own set-user-ID helper, which the package installs owned by root: SpringBoard runs
// as mobile, and what it starts inherits that, while ldrestart and a userspace reboot need root.
// It takes one word of its fixed table and starts a fixed program for it.
constexpr std::string_view kRootHelper = JAILBREAK("/usr/libexec/fernloop/fernloop-root");

// One start of a program: its path and at most two arguments (an empty one is none); without
// arguments the task's argument list is left unset. Texts written in the source, their lengths
// known where they are written, so that the library asks the C library for nothing.
struct Program {
  std::string_view path;
  std::string_view arguments[2];
};

// What a command word does on the phone as it is now: a program to start, or none, and then the
// line the system log gets instead.
struct Decision {
  std::optional<Program> program;
  Ref<NSString> reason;
};

Decision starts(Program program) { return {program, nullptr}; }
Decision nothing(Ref<NSString> reason) { return {std::nullopt, std::move(reason)}; }

// Whether a path of the phone names something. Asked at the moment a command runs, since
// packages come and go while SpringBoard lives.
bool exists(std::string_view path) {
  StrongId manager = send<"defaultManager", StrongId>(objc_getClass("NSFileManager"));
  return send<"fileExistsAtPath:", BOOL>(manager, ns::string(path));
}

// The marks the jailbreaks leave. A Procursus bootstrap (every rootless jailbreak; palera1n,
// odysseyra1n, Odyssey and Taurine rootful) marks the jailbreak's root; checkra1n keeps its
// loader's disk image in /var; the Odyssey family (Chimera, Odyssey, Taurine) from the releases
// that survive a userspace reboot keeps its jailbreakd's property list in /odyssey.
bool procursusStrapped() { return exists(JAILBREAK("/.procursus_strapped")); }
bool checkra1n() { return exists("/var/checkra1n.dmg"); }
bool odysseyFamilyWithJailbreakd() { return exists("/odyssey/jailbreakd.plist"); }

// A userspace reboot ends every process above the kernel; the jailbreak comes back only where
// it re-enters launchd by itself: checkra1n from 0.12.2 on iOS 13 and 14, the Odyssey family
// where its jailbreakd's list is, and a Procursus launchctl on iOS 15 and later. Elsewhere
// (unc0ver, an Odyssey before 1.3, checkra1n on iOS 12) the phone would come back without it.
bool survivesUserspaceReboot(float version) {
  if (procursusStrapped() && version >= 15.0f) return true;
  if (odysseyFamilyWithJailbreakd()) return true;
  return checkra1n() && version >= 13.0f && version < 15.0f;
}

Decision respring() { return starts({JAILBREAK("/usr/bin/killall"), {"SpringBoard", {}}}); }
Decision safeMode() { return starts({JAILBREAK("/usr/bin/killall"), {"-SEGV", "SpringBoard"}}); }

// uikittools-ng's uicache prints its usage without an option, and -a is its rebuild of every
// application; saurik's uicache ignores its arguments. So -a is right on every bootstrap.
Decision uicache() { return starts({JAILBREAK("/usr/bin/uicache"), {"-a", {}}}); }

// sreboot is the set-user-ID tool of the ldrestarthelper package, already root. A bare
// ldrestart (unc0ver's, the Odyssey family's) run as mobile cannot stop the daemons, so it is
// run through the helper. Procursus ships none.
Decision ldrestart() {
  if (exists(JAILBREAK("/usr/bin/sreboot"))) return starts({JAILBREAK("/usr/bin/sreboot"), {{}, {}}});
  if (exists(JAILBREAK("/usr/bin/ldrestart"))) return starts({kRootHelper, {"ldrestart", {}}});
  return nothing(ns::string("FernLoop: ldrestart: this jailbreak has neither sreboot nor ldrestart; nothing was started"));
}

// launchd refuses a userspace reboot to mobile, so the helper asks for it as root.
Decision userspaceReboot() {
  Ref<NSString> version = systemVersion();
  if (!survivesUserspaceReboot(ns::floatValue(version)))
    return nothing(ns::stringWithFormat(
        NSSTR("FernLoop: userspace reboot: this jailbreak would not come back from one on iOS %@; nothing was started"),
        version));
  if (!exists(JAILBREAK("/usr/bin/launchctl")) && !exists(JAILBREAK("/bin/launchctl")))
    return nothing(ns::string("FernLoop: userspace reboot: this jailbreak has no launchctl; nothing was started"));
  return starts({kRootHelper, {"userspace-reboot", {}}});
}

// The question a restart asks first while askBeforeRestarting is on: what will happen, and the
// button that makes it happen. A command that restarts nothing has none.
struct Question {
  NSString* (*title)();
  NSString* (*message)();
  NSString* (*button)();
};

struct Command {
  NSString* (*word)();
  Decision (*decide)();
  std::optional<Question> question;
};

// In the order of testing.
constexpr Command kCommands[] = {
    {[] { return NSSTR("respring"); }, respring,
     Question{[] { return NSSTR("Respring?"); },
              [] { return NSSTR("The Home Screen will restart. Apps you have open will close."); },
              [] { return NSSTR("Respring"); }}},
    {[] { return NSSTR("safe mode"); }, safeMode,
     Question{[] { return NSSTR("Restart in Safe Mode?"); },
              [] { return NSSTR("The Home Screen will restart with every tweak turned off until the next respring. Apps "
                                "you have open will close."); },
              [] { return NSSTR("Safe Mode"); }}},
    {[] { return NSSTR("uicache"); }, uicache, std::nullopt},
    {[] { return NSSTR("ldrestart"); }, ldrestart,
     Question{[] { return NSSTR("Restart All Services?"); },
              [] { return NSSTR("Every system service and the Home Screen will restart, as in a quick reboot. Apps you "
                                "have open will close."); },
              [] { return NSSTR("Restart"); }}},
    {[] { return NSSTR("userspace reboot"); }, userspaceReboot,
     Question{[] { return NSSTR("Userspace Reboot?"); },
              [] { return NSSTR("Everything above the kernel will reboot and the phone will be unusable for a moment. "
                                "Apps you have open will close."); },
              [] { return NSSTR("Reboot"); }}},
};

void start(const NSString* word, const Program& program) {
  StrongId task = send<"new", StrongId>(objc_getClass("NSTask"));
  Ref<NSString> path = ns::string(program.path);
  send<"setLaunchPath:">(task, path);
  if (!program.arguments[0].empty()) {
    Ref<NSString> first = ns::string(program.arguments[0]);
    Ref<NSString> second = !program.arguments[1].empty() ? ns::string(program.arguments[1]) : nullptr;
    send<"setArguments:">(task, second ? ns::arrayOfStrings({first, second}) : ns::arrayOfStrings({first}));
  }
  // A program that is missing or not executable is the command's failure, never SpringBoard's:
  // -launchAndReturnError: answers NO for it where -launch would raise, and an exception crossing
  // this library's frames is what an arm64e SpringBoard must never unwind (the library holds no
  // C++ exception machinery at all). A refusal is said in the system log, as nothing started.
  if (!send<"launchAndReturnError:", BOOL>(task, static_cast<id*>(nullptr)))
    ns::log(ns::stringWithFormat(NSSTR("FernLoop: %@: %@ could not be started"), word, path));
}

// The controller an alert of SpringBoard's is presented from: the key window's root controller,
// or what it presents, and so on up to the one that presents nothing (a controller that presents
// already presents nothing more). nil where a piece is missing: UIAlertController, the key
// window, its root controller. -[UIApplication keyWindow] and -[UIWindow rootViewController] are
// in every UIKit the library runs on; SpringBoard's own alert items would need a subclass of
// SBAlertItem, and the library subclasses no class of the platform's.
id alertPresenter() {
  if (!objc_getClass("UIAlertController")) return nil;
  id application = send<"sharedApplication", id>(objc_getClass("UIApplication"));
  if (!answers(application, "keyWindow")) return nil;
  id window = send<"keyWindow", id>(application);
  if (!answers(window, "rootViewController")) return nil;
  id controller = send<"rootViewController", id>(window);
  for (id above; (above = send<"presentedViewController", id>(controller));) controller = above;
  return controller;
}

// Asks before `program` starts: an alert with Cancel and the question's button, which starts it
// and then runs `then`; Cancel starts nothing and drops `then`. false, with nothing shown, where
// SpringBoard has nowhere to show it or the presentation did not take: the caller then starts
// the program at once, as a restart asked for and never started would be a choice lost.
bool ask(const Command& command, const Program& program, const std::function<void()>& then) {
  id presenter = alertPresenter();
  if (!presenter) return false;
  const Question& question = *command.question;
  StrongId alert = send<"alertControllerWithTitle:message:preferredStyle:", StrongId>(
      objc_getClass("UIAlertController"), question.title(), question.message(), UIAlertControllerStyleAlert);
  Class actionClass = objc_getClass("UIAlertAction");
  send<"addAction:">(alert, send<"actionWithTitle:style:handler:", StrongId>(actionClass, NSSTR("Cancel"),
                                                                             UIAlertActionStyleCancel, nil));
  // The button keeps what it starts and the activation that follows it for as long as it exists.
  NSString* word = command.word();
  StrongId go = ns::block([word, program, then](id) {
    start(word, program);
    then();
  });
  send<"addAction:">(alert, send<"actionWithTitle:style:handler:", StrongId>(actionClass, question.button(),
                                                                             UIAlertActionStyleDestructive, go));
  send<"presentViewController:animated:completion:">(presenter, alert, YES, nil);
  return send<"presentedViewController", id>(presenter) == alert.get();
}

bool isOurs(id item) { return ns::isEqualToString(send<"type", Ref<NSString>>(item), NSSTR("FernLoopItem")); }

// The activation as the platform does it, for the item's action to run after itself: with the
// arguments the replacement was given, kept alive while an alert waits for its button.
template <class Point, class... A>
std::function<void()> platformActivation(id self, SEL cmd, A... arguments) {
  return [self = StrongId(self), cmd, ... kept = StrongId(arguments)] { Point::original(self, cmd, kept...); };
}

// +[SBIconView activateShortcut:withBundleIdentifier:forIconView:] (iOS 13 and later)
struct IconActivation : HookPoint<IconActivation, void(id, SEL, id, id, id)> {
  static void replacement(id self, SEL cmd, id item, id bundle, id iconView) {
    if (!isOurs(item)) return original(self, cmd, item, bundle, iconView);
    performItemAction(item, platformActivation<IconActivation>(self, cmd, item, bundle, iconView));
  }
};

// -[SBUIAppIconForceTouchController appIconForceTouchShortcutViewController:activateApplicationShortcutItem:]
// (before iOS 13)
struct ForceTouchActivation : HookPoint<ForceTouchActivation, void(id, SEL, id, id)> {
  static void replacement(id self, SEL cmd, id controller, id item) {
    if (!isOurs(item)) return original(self, cmd, controller, item);
    performItemAction(item, platformActivation<ForceTouchActivation>(self, cmd, controller, item));
  }
};

}  // namespace

void performItemAction(id item, const std::function<void()>& then) {
  // The item string, which an item drawn with a label keeps beside its title.
  Ref<NSString> title = itemStringOf(item);
  if (!title) return then();  // an item without a title names nothing to do
  Ref<NSString> word = ns::lowercaseString(title);
  if (ns::isEqualToString(word, NSSTR("home"))) {
    requestNowAndAtNextLaunch(postGoHomeRequest);
    return then();
  }
  if (ns::isEqualToString(word, NSSTR("search"))) {
    requestNowAndAtNextLaunch(postSearchRequest);
    return then();
  }
  // Any other item ends a request still waiting for its launch: it belongs to that choice.
  cancelLaunchRequest();
  for (const Command& command : kCommands)
    if (ns::isEqualToString(word, command.word())) {
      Decision decision = command.decide();
      // Where nothing can start, there is nothing to ask about: the log says why, as ever.
      if (!decision.program) {
        ns::log(decision.reason);
        return then();
      }
      if (askBeforeRestarting && command.question) {
        if (ask(command, *decision.program, then)) return;
        ns::log(ns::stringWithFormat(NSSTR("FernLoop: %@: SpringBoard has no window to ask in; started without asking"),
                                     command.word()));
      }
      start(command.word(), *decision.program);
      return then();
    }
  openSettingsPage(title);
  then();
}

// ---- hook rows ---------------------------------------------------------------------------------

namespace {
using enum Side;
using enum Routine;
using enum Generation;

// Constant-initialised: a process the library does not act in pays nothing for them.
constexpr HookRow kRows[] = {
    hook<"activateShortcut:withBundleIdentifier:forIconView:", IconActivation>("SBIconView", ClassObject, SpringBoard,
                                                                               Modern),
    hook<"appIconForceTouchShortcutViewController:activateApplicationShortcutItem:", ForceTouchActivation>(
        "SBUIAppIconForceTouchController", Instances, SpringBoard, Legacy),
};
}  // namespace

HookRows actionHookRows() { return kRows; }
