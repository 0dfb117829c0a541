/* PreferencesControls.h — what a host program (the device's Settings app, a test, a benchmark)
   controls of the Settings app's classes. C functions, so the classes answer no selector of the
   host's. Main thread only. Functions named Create return an object the caller owns; the others
   give nothing to the caller. */
#ifndef FL_PREFERENCES_CONTROLS_H
#define FL_PREFERENCES_CONTROLS_H

#import "Preferences.h"

#ifdef __cplusplus
extern "C" {
#endif

PSSpecifier *FLSpecifierCreate(NSString *identifier, NSString *name);
/* Whatever the host keeps with the row (the device: the page it opens); retained. */
id FLSpecifierUserInfo(PSSpecifier *specifier);
void FLSpecifierSetUserInfo(PSSpecifier *specifier, id userInfo);

PSTableCell *FLTableCellCreate(PSSpecifier *specifier);

/* Declares the instance variable `_table` on `cls`, a registered PSListController or subclass:
   class_getInstanceVariable(cls or a subclass, "_table") then finds it, and object_getIvar reads
   the list's table. Classes registered before or after the call alike. Answers NO for a class that
   is not a list controller's. */
BOOL FLListControllerDeclareTable(Class cls);
/* Makes instances of `cls` (a PSListController or subclass) answer -spotlightSearchController
   with their search controller (nil if unset). */
void FLListControllerOfferSearchController(Class cls);
UITableView *FLListControllerTable(PSListController *list);
void FLListControllerSetTable(PSListController *list, UITableView *table);
UISearchController *FLListControllerSearchController(PSListController *list);
void FLListControllerSetSearchController(PSListController *list, UISearchController *search);
/* The row that opened this page (the host makes the root list's). */
PSSpecifier *FLListControllerSpecifier(PSListController *list);
void FLListControllerSetSpecifier(PSListController *list, PSSpecifier *specifier);
/* Adds a row at the end of the table: a cell carrying `specifier`. */
void FLListControllerAddRow(PSListController *list, PSSpecifier *specifier);

/* The top-level list: what +[PSURLManager sharedManager] answers for -topLevelController, and the
   root controller for -rootListController; retained. */
void FLURLManagerSetTopLevelController(id controller);
/* What -[PreferencesAppController rootController] answers; retained. */
void FLAppControllerSetRootController(id controller);

/* -[PreferencesAppController application:didFinishLaunchingWithOptions:] runs
   action(application, context) and answers what it answers; YES when NULL. */
typedef BOOL (*FLLaunchAction)(id application, void *context);
void FLAppControllerSetLaunchAction(FLLaunchAction action, void *context);

#ifdef __cplusplus
}
#endif

#endif
