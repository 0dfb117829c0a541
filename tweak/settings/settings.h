// settings.h — the Settings app's side: launch announcement, home and search, path finder.
#pragma once

#include <foundation.h>

#include "hooks/exports.h"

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
