/* UIKitControls.h — what a host program (the device's SpringBoard and Settings app, a test)
   controls of the UIKit classes: what UIKit would learn from the system, the screen and the
   touches. These are C functions, not messages, so the classes answer no selector of the host's.
   Main thread only. Functions named Create return an object the caller owns; the others give
   nothing to the caller. */
#ifndef FL_UIKIT_CONTROLS_H
#define FL_UIKIT_CONTROLS_H

#include "FLHostFace.h"

#ifdef __OBJC__
#import "UIKit.h"
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- system ---- */
void FLDeviceSetSystemVersion(FL_OBJECT(NSString) version);

/* The class of the application object +sharedApplication makes (UIApplication or a subclass), as
   an app's principal class; before its first use. */
void FLApplicationSetClass(Class cls);
/* -[UIApplication _openURL:] hands the URL to handler(url, context); NO without a handler. */
typedef bool (*FLURLHandler)(FL_OBJECT(NSURL) url, void *context);
void FLApplicationSetURLHandler(FLURLHandler handler, void *context);
/* The first responder (not retained), for hosts that look or set it without the focus rules. */
id FLApplicationFirstResponder(void);
void FLApplicationSetFirstResponder(id responder);

/* Not retained: the host keeps the chain alive. */
void FLResponderSetNextResponder(FL_OBJECT(UIResponder) responder, id next);

/* ---- touches: a view passes them to its recognizers ---- */
void FLViewTouchDown(FL_OBJECT(UIView) view, CGPoint point);
void FLViewTouchMove(FL_OBJECT(UIView) view, CGPoint point);
void FLViewTouchUp(FL_OBJECT(UIView) view);

/* ---- table views: 44-point rows, 600 points visible, 375 wide, at the top by default ---- */
/* The rows' cells, in order; the host adds and removes them here. */
FL_OBJECT(NSMutableArray) FLTableViewCells(FL_OBJECT(UITableView) table);
double FLTableViewRowHeight(FL_OBJECT(UITableView) table);
void FLTableViewSetRowHeight(FL_OBJECT(UITableView) table, double height);
double FLTableViewVisibleHeight(FL_OBJECT(UITableView) table);
void FLTableViewSetVisibleHeight(FL_OBJECT(UITableView) table, double height);
double FLTableViewWidth(FL_OBJECT(UITableView) table);
void FLTableViewSetWidth(FL_OBJECT(UITableView) table, double width);
/* How far the content is scrolled down; no bound is applied. */
double FLTableViewContentOffset(FL_OBJECT(UITableView) table);
void FLTableViewSetContentOffset(FL_OBJECT(UITableView) table, double offset);
/* The furthest the content scrolls: all rows less the visible height, at least 0. */
double FLTableViewMaxOffset(FL_OBJECT(UITableView) table);
/* The centre of a row in content coordinates. */
/* CGPoint is the C struct {double x, y} on both sides; the platform interface's C++ spelling
   carries default member initialisers, which clang would call no C type. */
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
CGPoint FLTableViewCenterOfRow(FL_OBJECT(UITableView) table, unsigned long row);
#if defined(__cplusplus) && defined(__clang__)
#pragma clang diagnostic pop
#endif

/* ---- controllers ---- */
void FLViewControllerSetView(FL_OBJECT(UIViewController) controller, FL_OBJECT(UIView) view);
/* The navigation stack, bottom first; a host that changes it directly sets no back pointers. */
FL_OBJECT(NSMutableArray) FLNavigationControllerStack(FL_OBJECT(UINavigationController) navigation);
bool FLSearchBarAllSelected(FL_OBJECT(UISearchBar) bar);

/* ---- gesture recognizers ---- */
id FLGestureRecognizerTarget(FL_OBJECT(UIGestureRecognizer) recognizer);
SEL FLGestureRecognizerAction(FL_OBJECT(UIGestureRecognizer) recognizer);

/* ---- alerts ---- */
/* The handler block, as the action keeps it. */
id FLAlertActionHandler(FL_OBJECT(UIAlertAction) action);
/* Chooses the button with this title: closes the alert, then runs its handler. Answers whether
   there was such a button. */
bool FLAlertControllerChoose(FL_OBJECT(UIAlertController) alert, FL_OBJECT(NSString) buttonTitle);

/* ---- pasteboard ---- */
/* Connects the general pasteboard to a store: write(copy, context) on -setString: (the string is
   not the store's to keep without a retain), read(context) on -string (a string the caller does
   not own). NULL functions: the process's own pasteboard again. */
typedef void (*FLPasteboardWrite)(FL_OBJECT(NSString) string, void *context);
typedef FL_OBJECT(NSString) (*FLPasteboardRead)(void *context);
void FLPasteboardSetStore(FLPasteboardWrite write, FLPasteboardRead read, void *context);

/* ---- classes ---- */
/* A subclass of `superclass` named `name`, made and registered at run time (no instance
   variables of its own); the existing class if one has that name. */
Class FLDefineSubclass(Class superclass, const char *name);

#ifdef __cplusplus
}
#endif

#endif
