/* UIKitControls.h — what a host program (the device's SpringBoard and Settings app, a test)
   controls of the UIKit classes: what UIKit would learn from the system, the screen and the
   touches. These are C functions, not messages, so the classes answer no selector of the host's.
   Main thread only. Functions named Create return an object the caller owns; the others give
   nothing to the caller. */
#ifndef FL_UIKIT_CONTROLS_H
#define FL_UIKIT_CONTROLS_H

#import "UIKit.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- system ---- */
void FLDeviceSetSystemVersion(NSString *version);

/* The class of the application object +sharedApplication makes (UIApplication or a subclass), as
   an app's principal class; before its first use. */
void FLApplicationSetClass(Class cls);
/* -[UIApplication _openURL:] hands the URL to handler(url, context); NO without a handler. */
typedef BOOL (*FLURLHandler)(NSURL *url, void *context);
void FLApplicationSetURLHandler(FLURLHandler handler, void *context);
/* The first responder (not retained), for hosts that look or set it without the focus rules. */
id FLApplicationFirstResponder(void);
void FLApplicationSetFirstResponder(id responder);

/* Not retained: the host keeps the chain alive. */
void FLResponderSetNextResponder(UIResponder *responder, id next);

/* ---- touches: a view passes them to its recognizers ---- */
void FLViewTouchDown(UIView *view, CGPoint point);
void FLViewTouchMove(UIView *view, CGPoint point);
void FLViewTouchUp(UIView *view);

/* ---- table views: 44-point rows, 600 points visible, 375 wide, at the top by default ---- */
/* The rows' cells, in order; the host adds and removes them here. */
NSMutableArray *FLTableViewCells(UITableView *table);
double FLTableViewRowHeight(UITableView *table);
void FLTableViewSetRowHeight(UITableView *table, double height);
double FLTableViewVisibleHeight(UITableView *table);
void FLTableViewSetVisibleHeight(UITableView *table, double height);
double FLTableViewWidth(UITableView *table);
void FLTableViewSetWidth(UITableView *table, double width);
/* How far the content is scrolled down; no bound is applied. */
double FLTableViewContentOffset(UITableView *table);
void FLTableViewSetContentOffset(UITableView *table, double offset);
/* The furthest the content scrolls: all rows less the visible height, at least 0. */
double FLTableViewMaxOffset(UITableView *table);
/* The centre of a row in content coordinates. */
CGPoint FLTableViewCenterOfRow(UITableView *table, unsigned long row);

/* ---- controllers ---- */
void FLViewControllerSetView(UIViewController *controller, UIView *view);
/* The navigation stack, bottom first; a host that changes it directly sets no back pointers. */
NSMutableArray *FLNavigationControllerStack(UINavigationController *navigation);
BOOL FLSearchBarAllSelected(UISearchBar *bar);

/* ---- gesture recognizers ---- */
id FLGestureRecognizerTarget(UIGestureRecognizer *recognizer);
SEL FLGestureRecognizerAction(UIGestureRecognizer *recognizer);

/* ---- alerts ---- */
/* The handler block, as the action keeps it. */
id FLAlertActionHandler(UIAlertAction *action);
/* Chooses the button with this title: runs its handler, then closes the alert. Answers whether
   there was such a button. */
BOOL FLAlertControllerChoose(UIAlertController *alert, NSString *buttonTitle);

/* ---- pasteboard ---- */
/* Connects the general pasteboard to a store: write(copy, context) on -setString: (the string is
   not the store's to keep without a retain), read(context) on -string (a string the caller does
   not own). NULL functions: the process's own pasteboard again. */
typedef void (*FLPasteboardWrite)(NSString *string, void *context);
typedef NSString *(*FLPasteboardRead)(void *context);
void FLPasteboardSetStore(FLPasteboardWrite write, FLPasteboardRead read, void *context);

/* ---- classes ---- */
/* A subclass of `superclass` named `name`, made and registered at run time (no instance
   variables of its own); the existing class if one has that name. */
Class FLDefineSubclass(Class superclass, const char *name);

#ifdef __cplusplus
}
#endif

#endif
