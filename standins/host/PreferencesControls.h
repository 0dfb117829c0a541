/* PreferencesControls.h — what a host program (the device's Settings app, a test, a benchmark)
   controls of the Settings app's classes. C functions, so the classes answer no selector of the
   host's. Main thread only. Functions named Create return an object the caller owns; the others
   give nothing to the caller. */
#ifndef FL_PREFERENCES_CONTROLS_H
#define FL_PREFERENCES_CONTROLS_H

#include "FLHostFace.h"

#ifdef __OBJC__
#import "Preferences.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

FL_OBJECT(PSSpecifier) FLSpecifierCreate(FL_OBJECT(NSString) identifier, FL_OBJECT(NSString) name);
/* Whatever the host keeps with the row (the device: the page it opens); retained. */
id FLSpecifierUserInfo(FL_OBJECT(PSSpecifier) specifier);
void FLSpecifierSetUserInfo(FL_OBJECT(PSSpecifier) specifier, id userInfo);

FL_OBJECT(PSTableCell) FLTableCellCreate(FL_OBJECT(PSSpecifier) specifier);

/* Declares the instance variable `_table` on `cls`, a registered PSListController or subclass:
   class_getInstanceVariable(cls or a subclass, "_table") then finds it, and object_getIvar reads
   the list's table. Classes registered before or after the call alike. Answers NO for a class that
   is not a list controller's. */
bool FLListControllerDeclareTable(Class cls);
/* Makes instances of `cls` (a PSListController or subclass) answer -spotlightSearchController
   with their search controller (nil if unset). */
void FLListControllerOfferSearchController(Class cls);
FL_OBJECT(UITableView) FLListControllerTable(FL_OBJECT(PSListController) list);
void FLListControllerSetTable(FL_OBJECT(PSListController) list, FL_OBJECT(UITableView) table);
FL_OBJECT(UISearchController) FLListControllerSearchController(FL_OBJECT(PSListController) list);
void FLListControllerSetSearchController(FL_OBJECT(PSListController) list, FL_OBJECT(UISearchController) search);
/* The row that opened this page (the host makes the root list's). */
FL_OBJECT(PSSpecifier) FLListControllerSpecifier(FL_OBJECT(PSListController) list);
void FLListControllerSetSpecifier(FL_OBJECT(PSListController) list, FL_OBJECT(PSSpecifier) specifier);
/* Adds a row at the end of the table: a cell carrying `specifier`. */
void FLListControllerAddRow(FL_OBJECT(PSListController) list, FL_OBJECT(PSSpecifier) specifier);

/* The top-level list: what +[PSURLManager sharedManager] answers for -topLevelController, and the
   root controller for -rootListController; retained. */
void FLURLManagerSetTopLevelController(id controller);
/* What -[PreferencesAppController rootController] answers; retained. */
void FLAppControllerSetRootController(id controller);

/* -[PreferencesAppController application:didFinishLaunchingWithOptions:] runs
   action(application, context) and answers what it answers; YES when NULL. */
typedef bool (*FLLaunchAction)(id application, void *context);
void FLAppControllerSetLaunchAction(FLLaunchAction action, void *context);

#ifdef __cplusplus
}
#endif

#endif
