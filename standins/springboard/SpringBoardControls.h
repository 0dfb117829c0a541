/* SpringBoardControls.h — what a host program (the device's SpringBoard, a test, a benchmark)
   controls of SpringBoard's classes. C functions, so the classes answer no selector of the
   host's. Main thread only. Functions named Create return an object the caller owns; the others
   give nothing to the caller. */
#ifndef FL_SPRINGBOARD_CONTROLS_H
#define FL_SPRINGBOARD_CONTROLS_H

#import "SpringBoard.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A fresh item with the three properties set, as the home screen makes its stock items. */
SBSApplicationShortcutItem *FLShortcutItemCreate(NSString *title, NSString *type, NSString *bundleIdentifierToLaunch);

/* What the platform's own activation of a shortcut does: bring up the item's app. Without a
   handler, activations are dropped. */
typedef void (*FLShortcutActivationHandler)(SBSApplicationShortcutItem *item, NSString *bundleIdentifier, void *context);
void FLSpringBoardSetActivationHandler(FLShortcutActivationHandler handler, void *context);

/* Makes instances of `cls` (SBIconView or a subclass) answer -applicationBundleIdentifier /
   -applicationBundleIdentifierForShortcuts with their bundle identifier. */
void FLIconViewClassOfferBundleIdentifier(Class cls);
void FLIconViewClassOfferBundleIdentifierForShortcuts(Class cls);

/* An icon view or a data provider alike: the bundle identifier it answers, its stock items (nil:
   the platform has no list), and how often its own -applicationShortcutItems ran. */
void FLShortcutSourceSetBundleIdentifier(id source, NSString *bundleIdentifier);
NSString *FLShortcutSourceBundleIdentifier(id source);
void FLShortcutSourceSetStockItems(id source, NSArray *items);
NSArray *FLShortcutSourceStockItems(id source);
long FLShortcutSourceQueries(id source);

void FLForceTouchControllerSetBundleIdentifier(FLDeviceSBUIAppIconForceTouchController *controller, NSString *bundleIdentifier);

/* What an action or a context-menu view was made with. */
NSString *FLUIActionSubtitle(SBUIAction *action);
id FLUIActionImage(SBUIAction *action);
id FLUIActionBadgeView(SBUIAction *action);
id FLUIActionHandler(SBUIAction *action);
NSString *FLContextMenuActionViewSubtitle(FLDevice_UIContextMenuActionView *view);
id FLContextMenuActionViewImage(FLDevice_UIContextMenuActionView *view);
/* What a context-menu view (action view or cell content view) draws; nil for anything else. */
NSString *FLContextMenuViewTitle(id view);

#ifdef __cplusplus
}
#endif

#endif
