/* Preferences.h — the Settings app's classes the tweak speaks to, as Objective-C classes: the
   Preferences framework's specifiers, the cells that carry them and the list controllers holding
   their tables, the URL manager that knows the top-level controller, and the app controller whose
   launch method runs at start. Where Settings apps differ (which class declares `_table`, which
   answers -spotlightSearchController, what the top-level controller is, what the launch does)
   the host says so, through host/PreferencesControls.h. */
#ifndef FL_PREFERENCES_H
#define FL_PREFERENCES_H

#import "UIKit.h"

@interface PSSpecifier : NSObject {
 @public
  NSString *_identifier, *_name;
  id _userInfo;
}
- (NSString *)identifier;
- (NSString *)name;
@end

@interface PSTableCell : UITableViewCell {
 @public
  PSSpecifier *_specifier;
}
- (PSSpecifier *)specifier;
@end

/* A page of the Settings app: a view controller with a table of rows, each a PSTableCell. -init
   makes the empty table. The class answers nothing of its own and has no `_table` until a host
   declares one: as in the framework's releases, `_table` and -spotlightSearchController are where
   the host puts them, on this class or on subclasses. */
@interface PSListController : UIViewController {
 @public
  UITableView *_listTable; /* what `_table` names where it is declared */
  UISearchController *_search;
  PSSpecifier *_specifier;
}
/* The specifier the page was opened for (PSViewController's -specifier); nil for the root list. */
- (PSSpecifier *)specifier;
@end

/* The URL manager, from iOS 13 (ios_versions.def): compiled as FLDevicePSURLManager with fl_
   methods, the class PSURLManager on the versions that have it. */
@interface FLDevicePSURLManager : NSObject
+ (id)fl_sharedManager; /* one instance; its top-level controller is the host's top-level list */
- (id)fl_topLevelController;
@end

/* The Settings app's root navigation controller. Its root list (-rootListController before iOS 13,
   versioned) is the host's top-level list. */
@interface PSUIPrefsRootController : UINavigationController
- (id)fl_rootListController;
@end

/* The Settings app's application object (its principal class) and its own delegate. */
@interface PreferencesAppController : UIApplication
/* Runs the host's launch action and answers what it answers; YES without one. */
- (BOOL)application:(id)application didFinishLaunchingWithOptions:(NSDictionary *)options;
/* The root controller the host set (-rootController before iOS 13, versioned). */
- (id)fl_rootController;
@end

#endif
