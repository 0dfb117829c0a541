// settings.h — the Settings app's side: launch announcement, home and search, path finder,
// with the replacements the hook table installs for them.
#pragma once

#include <foundation.h>

#include "startup/exports.h"

// Back to the root page: search unfocused and closed, every page above the root removed,
// root list scrolled to its top. Each step finds the controllers afresh.
FERNLOOP_EXPORT void goHome();
// goHome, then 0.2 seconds later the root page's search field focused with its text selected.
FERNLOOP_EXPORT void search();
FERNLOOP_EXPORT void scrollToTop();
// Registers the home and search request listeners; each call registers a further pair.
FERNLOOP_EXPORT void setupActionsListeners();

// The path finder's last recognizer while its table lives; nil before the first and once that
// table has gone.
FERNLOOP_EXPORT GlobalRef<objc_object> longPressGestureRecognizer;

// A list controller's table (its `_table` instance variable, wherever its class chain declares
// it). `found` tells whether the variable exists; nil controller: not found.
id tableOfListController(id controller, bool* found);

// ---- hook points: each replacement calls the implementation saved in its slot ------------------

// -[PSListController viewDidAppear:]
void hook_PSListController_viewDidAppear(id self, SEL _cmd, BOOL animated);
extern SavedImplementation<void (*)(id, SEL, BOOL)> orig_PSListController_viewDidAppear;
// -[PSListController fernLoop_handleLongPress:], added (the class has no such method)
void added_PSListController_fernLoop_handleLongPress(id self, SEL _cmd, id recognizer);
// -[UITableView dealloc]
void hook_UITableView_dealloc(id self, SEL _cmd);
extern SavedImplementation<void (*)(id, SEL)> orig_UITableView_dealloc;
// -[PreferencesAppController application:didFinishLaunchingWithOptions:]
BOOL hook_PreferencesAppController_application_didFinishLaunchingWithOptions(id self, SEL _cmd, id application,
                                                                             id options);
extern SavedImplementation<BOOL (*)(id, SEL, id, id)> orig_PreferencesAppController_application_didFinishLaunchingWithOptions;
