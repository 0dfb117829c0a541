/* SpringBoardControls.h — what a host program (the device's SpringBoard, a test, a benchmark)
   controls of SpringBoard's classes. C functions, so the classes answer no selector of the
   host's. Main thread only. Functions named Create return an object the caller owns; the others
   give nothing to the caller. */
#ifndef FL_SPRINGBOARD_CONTROLS_H
#define FL_SPRINGBOARD_CONTROLS_H

#include "FLHostFace.h"

#ifdef __OBJC__
#import "SpringBoard.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh item with the three properties set, as the home screen makes its stock items. */
FL_OBJECT(SBSApplicationShortcutItem) FLShortcutItemCreate(FL_OBJECT(NSString) title, FL_OBJECT(NSString) type, FL_OBJECT(NSString) bundleIdentifierToLaunch);

/* The SF Symbol name of an icon of a system image, as SpringBoard draws it beside the entry;
   nil for any other icon and for nil. */
FL_OBJECT(NSString) FLShortcutIconSystemImageName(id icon);

/* What the platform's own activation of a shortcut does: bring up the item's app. Without a
   handler, activations are dropped. */
typedef void (*FLShortcutActivationHandler)(FL_OBJECT(SBSApplicationShortcutItem) item, FL_OBJECT(NSString) bundleIdentifier, void *context);
void FLSpringBoardSetActivationHandler(FLShortcutActivationHandler handler, void *context);

/* Makes instances of `cls` (SBIconView or a subclass) answer -applicationBundleIdentifier /
   -applicationBundleIdentifierForShortcuts with their bundle identifier. */
void FLIconViewClassOfferBundleIdentifier(Class cls);
void FLIconViewClassOfferBundleIdentifierForShortcuts(Class cls);

/* An icon view or a data provider alike: the bundle identifier it answers, its stock items (nil:
   the platform has no list), and how often its own -applicationShortcutItems ran. */
void FLShortcutSourceSetBundleIdentifier(id source, FL_OBJECT(NSString) bundleIdentifier);
FL_OBJECT(NSString) FLShortcutSourceBundleIdentifier(id source);
void FLShortcutSourceSetStockItems(id source, FL_OBJECT(NSArray) items);
FL_OBJECT(NSArray) FLShortcutSourceStockItems(id source);
long FLShortcutSourceQueries(id source);

void FLForceTouchControllerSetBundleIdentifier(FL_OBJECT(FLDeviceSBUIAppIconForceTouchController) controller, FL_OBJECT(NSString) bundleIdentifier);

/* What an action or a context-menu view was made with. */
FL_OBJECT(NSString) FLUIActionSubtitle(FL_OBJECT(SBUIAction) action);
id FLUIActionImage(FL_OBJECT(SBUIAction) action);
id FLUIActionBadgeView(FL_OBJECT(SBUIAction) action);
id FLUIActionHandler(FL_OBJECT(SBUIAction) action);
FL_OBJECT(NSString) FLContextMenuActionViewSubtitle(FL_OBJECT(FLDevice_UIContextMenuActionView) view);
id FLContextMenuActionViewImage(FL_OBJECT(FLDevice_UIContextMenuActionView) view);
/* What a context-menu view (action view or cell content view) draws; nil for anything else. */
FL_OBJECT(NSString) FLContextMenuViewTitle(id view);

#ifdef __cplusplus
}
#endif

#endif
