// StandInControls.hpp — what host programs (the device's programs, tests) control of the
// stand-in classes (UIKit, the Preferences framework, SpringBoard), as C++ on the platform
// interface sees it: the host controls of standins/*/…Controls.h, with every object an id. The functions have C linkage, so these declarations and the Objective-C
// ones name the same functions.
#pragma once

#include <runtime.h>

#include <cstddef>

#include "FernNotify.h"

extern "C" {
// ---- UIKit ----
void FLDeviceSetSystemVersion(id version);
using FLURLHandler = bool (*)(id url, void* context);
void FLApplicationSetURLHandler(FLURLHandler handler, void* context);
void FLApplicationSetClass(Class cls);
id FLApplicationFirstResponder();
void FLApplicationSetFirstResponder(id responder);
void FLResponderSetNextResponder(id responder, id next);
void FLViewTouchDown(id view, CGPoint point);
void FLViewTouchMove(id view, CGPoint point);
void FLViewTouchUp(id view);
id FLTableViewCells(id table);  // an NSMutableArray
double FLTableViewRowHeight(id table);
void FLTableViewSetRowHeight(id table, double height);
double FLTableViewVisibleHeight(id table);
void FLTableViewSetVisibleHeight(id table, double height);
double FLTableViewWidth(id table);
void FLTableViewSetWidth(id table, double width);
double FLTableViewContentOffset(id table);
void FLTableViewSetContentOffset(id table, double offset);
double FLTableViewMaxOffset(id table);
// CGPoint is the C struct {double x, y} on both sides; the interface's C++ spelling carries
// default member initialisers, which clang would call no C type.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
CGPoint FLTableViewCenterOfRow(id table, unsigned long row);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
void FLViewControllerSetView(id controller, id view);
id FLNavigationControllerStack(id navigation);  // an NSMutableArray
bool FLSearchBarAllSelected(id bar);
id FLGestureRecognizerTarget(id recognizer);
SEL FLGestureRecognizerAction(id recognizer);
id FLAlertActionHandler(id action);
bool FLAlertControllerChoose(id alert, id buttonTitle);
using FLPasteboardWrite = void (*)(id string, void* context);
using FLPasteboardRead = id (*)(void* context);
void FLPasteboardSetStore(FLPasteboardWrite write, FLPasteboardRead read, void* context);
// A subclass made and registered at run time; the existing class if one has that name.
Class FLDefineSubclass(Class superclass, const char* name);

// ---- the Preferences framework and app ----
// Create: a reference the caller owns.
id FLSpecifierCreate(id identifier, id name);
id FLSpecifierUserInfo(id specifier);
void FLSpecifierSetUserInfo(id specifier, id userInfo);
id FLTableCellCreate(id specifier);
bool FLListControllerDeclareTable(Class cls);
void FLListControllerOfferSearchController(Class cls);
id FLListControllerTable(id list);
void FLListControllerSetTable(id list, id table);
id FLListControllerSearchController(id list);
void FLListControllerSetSearchController(id list, id search);
id FLListControllerSpecifier(id list);
void FLListControllerSetSpecifier(id list, id specifier);
void FLListControllerAddRow(id list, id specifier);
void FLURLManagerSetTopLevelController(id controller);
void FLAppControllerSetRootController(id controller);
using FLLaunchAction = bool (*)(id application, void* context);
void FLAppControllerSetLaunchAction(FLLaunchAction action, void* context);

// ---- SpringBoard ----
id FLShortcutItemCreate(id title, id type, id bundleIdentifierToLaunch);
using FLShortcutActivationHandler = void (*)(id item, id bundleIdentifier, void* context);
void FLSpringBoardSetActivationHandler(FLShortcutActivationHandler handler, void* context);
void FLIconViewClassOfferBundleIdentifier(Class cls);
void FLIconViewClassOfferBundleIdentifierForShortcuts(Class cls);
void FLShortcutSourceSetBundleIdentifier(id source, id bundleIdentifier);
id FLShortcutSourceBundleIdentifier(id source);
void FLShortcutSourceSetStockItems(id source, id items);
id FLShortcutSourceStockItems(id source);
long FLShortcutSourceQueries(id source);
void FLForceTouchControllerSetBundleIdentifier(id controller, id bundleIdentifier);
id FLUIActionSubtitle(id action);
id FLUIActionImage(id action);
id FLUIActionBadgeView(id action);
id FLUIActionHandler(id action);
id FLContextMenuActionViewSubtitle(id view);
id FLContextMenuViewTitle(id view);
id FLContextMenuActionViewImage(id view);

// ---- Cephei, the notification centers ----
struct FLPreferenceBinding {
  const char* key;  // UTF-8; valid while the instance lives
  int flag;         // 1: -registerBool:default:forKey:, 0: -registerObject:default:forKey:
  unsigned char flagDefault;
  id objectDefault;  // the default of an object, owned by the instance; nil for a flag
};
// The registrations of an HBPreferences instance in order; answers how many there are.
size_t FLPreferencesBindings(id preferences, FLPreferenceBinding* out, size_t capacity);
void FLPreferencesReload(id preferences);
using FLPreferencesDomainSource = id (*)(id identifier, void* context);
void FLPreferencesSetDomainSource(FLPreferencesDomainSource source, void* context);
unsigned char FLPreferencesFlagOf(id value, unsigned char absent);  // a BOOL
size_t FLDarwinObserverCount(const char* name);
size_t FLDistributedObserverCount(const char* name);
}
