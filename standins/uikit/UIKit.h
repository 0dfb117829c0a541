/* UIKit.h — the UIKit classes the tweak and the device speak to, as Objective-C classes on GCC's
   runtime and GNUstep Base: device, application, responders, views, windows and controllers,
   table views, gesture recognizers, alerts and the pasteboard. Each class answers exactly the messages named
   beside it; what only a host program controls (the state UIKit would get from the screen, the
   system, other processes) is in host/UIKitControls.h. Reference counting is manual: results of
   methods outside the alloc/new/copy/init families are not the caller's. Usable from
   Objective-C and Objective-C++. */
#ifndef FL_UIKIT_H
#define FL_UIKIT_H

#import <Foundation/Foundation.h>

typedef struct CGPoint {
  double x, y;
} CGPoint;

/* States as UIKit numbers them. */
typedef long UIGestureRecognizerState;
enum {
  UIGestureRecognizerStatePossible = 0,
  UIGestureRecognizerStateBegan = 1,
  UIGestureRecognizerStateChanged = 2,
  UIGestureRecognizerStateEnded = 3,
  UIGestureRecognizerStateCancelled = 4,
  UIGestureRecognizerStateFailed = 5,
};

@class UIGestureRecognizer, UINavigationController, UISearchController, UITableViewCell, UIViewController;

/* The running system. */
@interface UIDevice : NSObject {
 @public
  NSString *_systemVersion;
}
+ (id)currentDevice;
/* "14.4" unless the host sets another (FERNLOOP_SYSTEM_VERSION when set). */
- (NSString *)systemVersion;
@end

/* The first responder is the application's; a responder does not retain its next one. */
@interface UIResponder : NSObject {
 @public
  id _nextResponder;
}
- (BOOL)canBecomeFirstResponder; /* NO */
- (BOOL)isFirstResponder;
/* Takes the focus from the current first responder, if this responder can have it. */
- (BOOL)becomeFirstResponder;
- (BOOL)resignFirstResponder;
- (id)nextResponder;
@end

@class UIWindow;

/* The application object. */
@interface UIApplication : UIResponder
+ (id)sharedApplication;
/* The window made key last (-[UIWindow makeKeyAndVisible]), not retained; nil before one is, and
   after it has gone. */
- (UIWindow *)keyWindow;
/* Hands the URL to the host's URL handler (the device routes prefs: URLs to the Settings app);
   answers whether it was taken. */
- (BOOL)_openURL:(NSURL *)url;
/* Without a target the action goes to the first responder and up the responder chain; with one,
   to the target alone. Answers whether someone took it. */
- (BOOL)sendAction:(SEL)action to:(id)target from:(id)sender forEvent:(id)event;
@end

/* A view keeps its recognizers; it is their view, unretained. */
@interface UIView : UIResponder {
 @public
  NSMutableArray *_gestureRecognizers;
}
/* nil until one is added. */
- (NSArray *)gestureRecognizers;
- (void)addGestureRecognizer:(UIGestureRecognizer *)recognizer;
@end

/* A window shows its root controller's view, and what that controller presents over it. */
@interface UIWindow : UIView {
 @public
  UIViewController *_rootViewController;
}
- (UIViewController *)rootViewController;
- (void)setRootViewController:(UIViewController *)controller; /* retained */
/* Becomes the application's key window. */
- (void)makeKeyAndVisible;
@end

/* The table view's rows: section 0, row n. */
@interface NSIndexPath (UIKitTableRows)
+ (NSIndexPath *)indexPathForRow:(NSInteger)row inSection:(NSInteger)section;
- (NSInteger)row;
- (NSInteger)section;
@end

/* One section of rows, each rowHeight points tall, seen through a window of visibleHeight points
   from contentOffset down. */
@interface UITableView : UIView {
 @public
  NSMutableArray *_cells;
  double _rowHeight, _visibleHeight, _width, _contentOffset;
}
/* The row at a point in content coordinates; nil outside the rows. */
- (NSIndexPath *)indexPathForRowAtPoint:(CGPoint)point;
/* The cell of a visible row; nil for a row off screen or out of range. A nil path raises
   NSInvalidArgumentException. */
- (UITableViewCell *)cellForRowAtIndexPath:(NSIndexPath *)indexPath;
/* Scrolls to the top; answers whether it moved. */
- (BOOL)_scrollToTopIfPossible:(BOOL)animated;
- (CGPoint)contentOffset;
@end

@interface UITableViewCell : UIView
@end

/* A controller keeps its view and what it presents; the navigation controller and the presenter
   it points back to are not retained. */
@interface UIViewController : UIResponder {
 @public
  UIView *_view;
  UINavigationController *_navigationController;
  UIViewController *_presentedViewController;
  UIViewController *_presentingViewController;
}
- (UIView *)view;
- (UINavigationController *)navigationController;
- (UIViewController *)presentedViewController;
- (UIViewController *)presentingViewController;
- (void)viewDidAppear:(BOOL)animated; /* nothing */
/* Nothing while this controller already presents one. The completion block runs at once. */
- (void)presentViewController:(UIViewController *)controller animated:(BOOL)animated completion:(id)completion;
/* Ends what this controller presents, or the presentation it is part of. */
- (void)dismissViewControllerAnimated:(BOOL)animated completion:(id)completion;
@end

/* The controller that becomes visible gets -viewDidAppear:. A push covers the page on screen:
   the view that has the focus gives it up, and a pop does not give it back. */
@interface UINavigationController : UIViewController {
 @public
  NSMutableArray *_stack;
}
- (NSArray *)viewControllers;
- (UIViewController *)topViewController;
- (void)pushViewController:(UIViewController *)controller animated:(BOOL)animated;
/* Answers the removed controllers; nil when there were none. */
- (NSArray *)popToRootViewControllerAnimated:(BOOL)animated;
@end

/* A text field. Becoming first responder activates its search controller; giving up the focus
   drops the selection. */
@interface UISearchBar : UIView {
 @public
  NSString *_text;
  BOOL _allSelected;
  UISearchController *_searchController;
}
- (BOOL)canBecomeFirstResponder; /* YES */
- (NSString *)text;
- (void)setText:(NSString *)text;
- (void)selectAll:(id)sender; /* selects the whole text */
@end

/* -init makes its search bar. Dismissing it closes the search (inactive, bar unfocused). */
@interface UISearchController : UIViewController {
 @public
  UISearchBar *_searchBar;
  BOOL _active;
}
- (UISearchBar *)searchBar;
- (BOOL)isActive;
- (void)setActive:(BOOL)active;
@end

/* The target is not retained; the action is sent with the recognizer as argument, as the state
   changes (on the loop, for a change a timer makes). */
@interface UIGestureRecognizer : NSObject {
 @public
  NSString *_name;
  id _target;
  SEL _action;
  UIView *_view;
  UIGestureRecognizerState _state;
  CGPoint _location;
}
- (id)initWithTarget:(id)target action:(SEL)action;
- (UIGestureRecognizerState)state;
- (UIView *)view;
- (CGPoint)locationInView:(UIView *)view;
- (NSString *)name;
- (void)setName:(NSString *)name;
@end

/* Begins once the press has lasted -minimumPressDuration (0.5 s by default) without moving more
   than 10 points; Changed on moves; Ended on lift. A lift or a move before that fails it. */
@interface UILongPressGestureRecognizer : UIGestureRecognizer {
 @public
  double _minimumPressDuration;
  CGPoint _start;
  unsigned long _press; /* which press a pending timer belongs to */
}
- (double)minimumPressDuration;
- (void)setMinimumPressDuration:(double)duration;
@end

/* The handler is a block taking the action; the action keeps a copy of it. */
@interface UIAlertAction : NSObject {
 @public
  NSString *_title;
  long _style;
  id _handler;
}
+ (id)actionWithTitle:(NSString *)title style:(long)style handler:(id)handler;
- (NSString *)title;
- (long)style;
@end

@interface UIAlertController : UIViewController {
 @public
  NSString *_title, *_message;
  long _preferredStyle;
  NSMutableArray *_actions;
}
+ (id)alertControllerWithTitle:(NSString *)title message:(NSString *)message preferredStyle:(long)style;
- (void)addAction:(UIAlertAction *)action;
- (NSArray *)actions;
- (NSString *)title;
- (NSString *)message;
- (long)preferredStyle;
@end

/* Process-wide unless the host connects a store (the device makes it device-wide). -setString:
   keeps a copy. */
@interface UIPasteboard : NSObject {
 @public
  NSString *_local;
}
+ (id)generalPasteboard;
- (void)setString:(NSString *)string;
- (NSString *)string;
@end

#endif
