// navigator.cpp — the Settings app's answers to SpringBoard's home and search requests, and
// its launch announcement.
#include "messages/messages.h"
#include "platform/notify.h"
#include "platform/runloop.h"
#include "platform/uikit.h"
#include "settings.h"
#include "startup/hooks.h"

namespace {

// Looked up at first need; an unsuccessful lookup is tried again next time.
Class urlManagerClass = nullptr;

// A missing class or a nil manager is harmless here: send() to nil answers an empty handle, so the
// helpers below and their callers fall through without effect.
StrongId topLevelController() {
  if (!urlManagerClass) urlManagerClass = objc_getClass("PSURLManager");
  StrongId manager = send<"sharedManager", StrongId>(objc_classObject(urlManagerClass));
  return send<"topLevelController", StrongId>(manager);
}

StrongId searchController() { return send<"spotlightSearchController", StrongId>(topLevelController()); }
StrongId searchBar() { return send<"searchBar", StrongId>(searchController()); }

void focusSearchField() {
  send<"becomeFirstResponder", BOOL>(searchBar());
  // With a nil target the action goes to the first responder, so the search bar has to take that
  // role first for its text to be selected.
  send<"sendAction:to:from:forEvent:", BOOL>(UIApplication::sharedApplication(), sel_registerName("selectAll:"), nil, nil, nil);
}

BOOL (*orig_PreferencesAppController_application_didFinishLaunchingWithOptions_)(id, SEL, id, id);
BOOL hook_PreferencesAppController_application_didFinishLaunchingWithOptions_(id self, SEL _cmd, id application,
                                                                              id options) {
  // The original runs first, so the announcement goes out only after the app's own launch work,
  // and its result is returned unchanged.
  BOOL result = orig_PreferencesAppController_application_didFinishLaunchingWithOptions_(self, _cmd, application, options);
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName(settingsLaunchNotificationName(), nil, nil);
  return result;
}

}  // namespace

// *found tells whether the controller's class has a _table variable, which a nil result alone
// cannot: a table not yet created gives nil with *found true. The pointer is read straight from
// the object at the variable's offset and is not retained, so the caller must keep the controller
// alive while using it.
id tableOfListController(id controller, bool* found) {
  *found = false;
  if (!controller) return nil;
  Ivar ivar = class_getInstanceVariable(object_getClass(controller), "_table");
  if (!ivar) return nil;
  *found = true;
  return *reinterpret_cast<id*>(reinterpret_cast<char*>(controller) + ivar_getOffset(ivar));
}

void scrollToTop() {
  // This handle keeps the controller, and with it the borrowed table pointer, valid until the
  // message below is sent.
  StrongId controller = topLevelController();
  bool found;
  id table = tableOfListController(controller, &found);
  if (!found) return;
  send<"_scrollToTopIfPossible:", BOOL>(table, NO);
}

// Leaves an active search first, then pops the navigation stack, then scrolls. Both transitions
// are sent with animation off, and scrollToTop() asks for the top-level controller again after the
// pop instead of reusing the one fetched before it.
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
  // The delay is in nanoseconds: 200000000 is 0.2 seconds. Focusing runs later on the main queue,
  // after goHome() has returned, because goHome() would itself dismiss a search bar that already
  // had focus.
  dispatch_after(dispatch_time(DISPATCH_TIME_NOW, 200000000), dispatch_get_main_queue(), focusSearchField);
}

// Both observers deliver on the main queue because their handlers drive UIKit, which must be used
// from the main thread.
void setupActionsListeners() {
  auto* center = NSDistributedNotificationCenter::defaultCenter();
  center->addObserverForName(goHomeNotificationName(), nil, NSOperationQueue::mainQueue(), [](NSNotification*) { goHome(); });
  center->addObserverForName(searchNotificationName(), nil, NSOperationQueue::mainQueue(), [](NSNotification*) { search(); });
}

// Only hands over the hook and the startup function; no listener is registered until
// settingsStartupStep is called. The hook calls the saved original without a null check, so that
// pointer must be filled before the replacement can run.
void supplyNavigatorHooks() {
  supplyHook("PreferencesAppController", Side::Instances, "application:didFinishLaunchingWithOptions:",
             hook_PreferencesAppController_application_didFinishLaunchingWithOptions_,
             &orig_PreferencesAppController_application_didFinishLaunchingWithOptions_);
  settingsStartupStep = setupActionsListeners;
}
