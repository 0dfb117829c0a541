// uikit.h — the UIKit subset: device, application, responders, views and controllers, table
// views, gesture recognizers, alerts, pasteboard, context-menu views.
#pragma once

#include <functional>
#include <string>

#include "foundation.h"

class FL_API UIDevice : public objc_object {
 public:
  static Class cls();
  static UIDevice* currentDevice();
  // The running system's version ("14.4"); a host sets it (FERNLOOP_SYSTEM_VERSION otherwise).
  Ref<NSString> systemVersion() const { return systemVersion_; }
  void setSystemVersion(std::string_view version);

 private:
  Ref<NSString> systemVersion_;
};

// ---- responders, views, controllers ----------------------------------------------------------
// Instances answer the UIKit messages named beside each field; the C++ members are for hosts.

// -isFirstResponder, -becomeFirstResponder, -resignFirstResponder, -canBecomeFirstResponder,
// -nextResponder. The first responder is the application's.
class FL_API UIResponder : public objc_object {
 public:
  static Class cls();
  WeakId nextResponder;
  // What a kind of responder does on taking, and on being asked to give up, the focus.
  virtual void becameFirstResponder() {}
  virtual void resignedFirstResponder() {}
};

// The application object. -_openURL: hands the URL to the host's URL handler (the device
// routes prefs: URLs to the Settings app; tests record them) and answers whether it was taken.
class FL_API UIApplication : public UIResponder {
 public:
  static UIApplication* sharedApplication();
  using URLHandler = std::function<bool(const NSURL* url)>;
  static void setURLHandler(URLHandler handler);
  // The current first responder, for -sendAction:to:from:forEvent: without a target.
  WeakId firstResponder;
};

class UIGestureRecognizer;

// -gestureRecognizers (nil until one is added), -addGestureRecognizer:. A host feeds touches
// with touchDown/touchMove/touchUp; the view passes them to its recognizers.
class FL_API UIView : public UIResponder {
 public:
  static Class cls();
  Ref<NSMutableArray> gestureRecognizers;
  void touchDown(CGPoint p);
  void touchMove(CGPoint p);
  void touchUp();
};

// -row, -section.
class FL_API NSIndexPath : public objc_object {
 public:
  static Class cls();
  static Ref<NSIndexPath> make(long row, long section = 0);
  long row = 0, section = 0;
};

// One section of rows, each `rowHeight` points tall, seen through a window of `visibleHeight`
// points from `contentOffset` down. -indexPathForRowAtPoint: (content coordinates),
// -cellForRowAtIndexPath: (visible rows only), -_scrollToTopIfPossible:, -contentOffset.
class FL_API UITableView : public UIView {
 public:
  static Class cls();
  std::vector<StrongId> cells;
  double rowHeight = 44, visibleHeight = 600, width = 375, contentOffset = 0;
  double maxOffset() const;
  // The centre of a row in content coordinates.
  CGPoint centerOfRow(size_t row) const { return {width / 2, rowHeight * (double(row) + 0.5)}; }
};

class FL_API UITableViewCell : public UIView {
 public:
  static Class cls();
};

class UINavigationController;

// -view, -navigationController, -presentedViewController, -presentingViewController,
// -viewDidAppear: (nothing), -presentViewController:animated:completion: (nothing while this
// controller already presents one), -dismissViewControllerAnimated:completion:.
class FL_API UIViewController : public UIResponder {
 public:
  static Class cls();
  StrongId view;
  WeakId navigationController;
  StrongId presentedViewController;
  WeakId presentingViewController;
};

// -viewControllers, -topViewController, -pushViewController:animated:,
// -popToRootViewControllerAnimated: (answers the removed controllers). The controller that
// becomes visible gets -viewDidAppear:. A push covers the page on screen: the view that has the
// focus gives it up (every view on screen is the top page's), and a pop does not give it back.
class FL_API UINavigationController : public UIViewController {
 public:
  static Class cls();
  std::vector<StrongId> stack;
};

class UISearchController;

// A text field: -text, -setText:, -selectAll: (selects the whole text), -canBecomeFirstResponder.
// Becoming first responder activates its search controller.
class FL_API UISearchBar : public UIView {
 public:
  static Class cls();
  Ref<NSString> text;
  bool allSelected = false;
  WeakId searchController;
  void becameFirstResponder() override;
  void resignedFirstResponder() override { allSelected = false; }
};

// -searchBar, -isActive, -setActive:. Dismissing it closes the search (inactive, bar unfocused).
class FL_API UISearchController : public UIViewController {
 public:
  static Class cls();
  static Ref<UISearchController> make();
  Ref<UISearchBar> searchBar;
  bool active = false;
};

// States as UIKit numbers them.
enum UIGestureRecognizerState : long {
  UIGestureRecognizerStatePossible = 0,
  UIGestureRecognizerStateBegan = 1,
  UIGestureRecognizerStateChanged = 2,
  UIGestureRecognizerStateEnded = 3,
  UIGestureRecognizerStateCancelled = 4,
  UIGestureRecognizerStateFailed = 5,
};

// -initWithTarget:action:, -state, -view, -locationInView:, -name, -setName:. The target is not retained; the
// action is sent on the run loop, with the recognizer as argument.
class FL_API UIGestureRecognizer : public objc_object {
 public:
  static Class cls();
  Ref<NSString> name;  // -name, -setName:
  WeakId target;
  SEL action = nullptr;
  WeakId view;
  long state = UIGestureRecognizerStatePossible;
  CGPoint location;
  virtual void touchDown(CGPoint p);
  virtual void touchMove(CGPoint p);
  virtual void touchUp();

 protected:
  void setState(long s);
};

// Begins once the press has lasted -minimumPressDuration (0.5 s by default) without moving more
// than 10 points; Changed on moves; Ended on lift. A lift before that fails it.
class FL_API UILongPressGestureRecognizer : public UIGestureRecognizer {
 public:
  static Class cls();
  double minimumPressDuration = 0.5;
  void touchDown(CGPoint p) override;
  void touchMove(CGPoint p) override;
  void touchUp() override;

 private:
  void fail();  // before it began: the press is not a long one
  CGPoint start_;
  uint64_t timer_ = 0;
  uint64_t press_ = 0;
};

// +actionWithTitle:style:handler:, -title, -style.
class FL_API UIAlertAction : public objc_object {
 public:
  static Class cls();
  Ref<NSString> title;
  long style = 0;
  Ref<NSBlock> handler;
};

// +alertControllerWithTitle:message:preferredStyle:, -addAction:, -actions, -title, -message.
class FL_API UIAlertController : public UIViewController {
 public:
  static Class cls();
  Ref<NSString> title, message;
  long preferredStyle = 0;
  std::vector<Ref<UIAlertAction>> actions;
  // Chooses the button with this title: runs its handler, then closes the alert. Answers
  // whether there was such a button.
  bool choose(std::string_view buttonTitle);
};

// +generalPasteboard, -setString:, -string. Process-wide unless the host connects a store
// (the device makes it device-wide).
class FL_API UIPasteboard : public objc_object {
 public:
  static UIPasteboard* generalPasteboard();
  struct Store {
    std::function<void(const NSString*)> write;
    std::function<Ref<NSString>()> read;
  };
  static void setStore(Store store);
  Ref<NSString> string() const;
  void setString(const NSString* s);

 private:
  Ref<NSString> local_;
};

FL_API void registerUIKitClasses();
