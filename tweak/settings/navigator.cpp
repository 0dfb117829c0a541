// navigator.cpp — the Settings app's answers to SpringBoard's home and search requests, and
// its launch announcement.
#include <dispatch.h>

#include "messages/messages.h"
#include "settings.h"
#include "hooks/queries.h"
#include "hooks/table.h"

namespace {

// How long the search step waits after goHome before it focuses the field: the pages pop
// without animation, but the root page needs a turn of the run loop to settle.
constexpr int64_t kSearchFocusDelay = 200 * NSEC_PER_MSEC;

// Looked up at first need; an unsuccessful lookup is tried again next time.
Class urlManagerClass = nullptr;

// The Settings app's top-level list: from iOS 13 the URL manager's; before, when there is no URL
// manager, the root list of the application's root controller.
StrongId topLevelController() {
  if (!urlManagerClass) urlManagerClass = objc_getClass("PSURLManager");
  if (urlManagerClass) {
    StrongId manager = send<"sharedManager", StrongId>(urlManagerClass);
    return send<"topLevelController", StrongId>(manager);
  }
  StrongId application = send<"sharedApplication", StrongId>(objc_getClass("UIApplication"));
  // The legacy root controller is asked for methods only the Settings app's own classes have,
  // and a message an object does not answer raises.
  if (!answers(application, "rootController")) return nullptr;
  StrongId root = send<"rootController", StrongId>(application);
  if (!answers(root, "rootListController")) return nullptr;
  return send<"rootListController", StrongId>(root);
}

StrongId searchController() { return send<"spotlightSearchController", StrongId>(topLevelController()); }
StrongId searchBar() { return send<"searchBar", StrongId>(searchController()); }

void focusSearchField(void*) {
  send<"becomeFirstResponder", BOOL>(searchBar());
  StrongId application = send<"sharedApplication", StrongId>(objc_getClass("UIApplication"));
  send<"sendAction:to:from:forEvent:", BOOL>(application, sel_registerName("selectAll:"), nil, nil, nil);
}

// -[PreferencesAppController application:didFinishLaunchingWithOptions:]
struct AppLaunch : HookPoint<AppLaunch, BOOL(id, SEL, id, id)> {
  static BOOL replacement(id self, SEL cmd, id application, id options) {
    BOOL result = original(self, cmd, application, options);
    postSettingsLaunchNotification();
    return result;
  }
};

}  // namespace

id tableOfListController(id controller, bool* found) {
  *found = false;
  if (!controller) return nil;
  Ivar ivar = class_getInstanceVariable(object_getClass(controller), "_table");
  if (!ivar) return nil;
  *found = true;
  return object_getIvar(controller, ivar);
}

void scrollToTop() {
  StrongId controller = topLevelController();
  bool found;
  id table = tableOfListController(controller, &found);
  if (!found) return;
  send<"_scrollToTopIfPossible:", BOOL>(table, NO);
}

void goHome() {
  if (send<"isFirstResponder", BOOL>(searchBar())) {
    send<"resignFirstResponder", BOOL>(searchBar());
    send<"dismissViewControllerAnimated:completion:">(searchController(), NO, nil);
  }
  StrongId navigation = send<"navigationController", StrongId>(topLevelController());
  send<"popToRootViewControllerAnimated:", StrongId>(navigation, NO);
  scrollToTop();
}

void search() {
  goHome();
  dispatchAfter(dispatch_time(DISPATCH_TIME_NOW, kSearchFocusDelay), mainDispatchQueue(), nullptr, focusSearchField);
}

void setupActionsListeners() {
  observeNotification(goHomeNotificationName(), goHome);
  observeNotification(searchNotificationName(), search);
}

// ---- hook rows ---------------------------------------------------------------------------------

namespace {
using enum Side;
using enum Routine;
using enum Generation;

// Constant-initialised: a process the library does not act in pays nothing for them.
constexpr HookRow kRows[] = {
    hook<"application:didFinishLaunchingWithOptions:", AppLaunch>("PreferencesAppController", Instances, SettingsActions,
                                                                  Any),
};
}  // namespace

HookRows navigatorHookRows() { return kRows; }
