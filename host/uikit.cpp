// uikit.cpp — the UIKit subset.
#include "uikit.h"

#include <cmath>
#include <cstdlib>

#include "devicekit/run_loop.h"

namespace {

// Unchecked cast of the receiver. It holds because a method is reached by dispatch on the class it
// was added to or a subclass. Arguments carry no such promise, so they go through obj_cast, which
// gives null for another type.
template <class T>
T* self_(id self) {
  return static_cast<T*>(self);
}

// Class methods live on the metaclass, the class of the class object, so +currentDevice and its
// like must be added there and not to the class itself.
Class metaOf(Class cls) { return object_getClass(classObject(cls)); }

// Never deleted, so it outlives static destruction. While it is empty, -_openURL: answers NO, as
// it does for an argument that is not an NSURL.
UIApplication::URLHandler& urlHandler() {
  static auto* h = new UIApplication::URLHandler();
  return *h;
}

// The application holds the focus weakly, so being first responder keeps no object alive. The
// result is a plain pointer, not a reference of its own.
id currentFirstResponder() { return UIApplication::sharedApplication()->firstResponder.get(); }

// Asked by message and not by a C++ call, so that an override such as UISearchBar's YES wins over
// UIResponder's NO.
bool canBecomeFirst(id r) { return send<"canBecomeFirstResponder", BOOL>(r) != NO; }

}  // namespace

// The cls() functions here share this pattern. The static's initializer runs once, on the first
// call, and calls the parent's cls() inside it, so a superclass is defined before its subclasses.
// Method bodies are lambdas without captures, which unary + turns into plain function pointers;
// they therefore cannot use locals such as k.
Class UIDevice::cls() {
  static Class c = [] {
    Class k = objc_defineClass("UIDevice", NSObjectClass(), makeObject<UIDevice>);
    addMethod(metaOf(k), "currentDevice", +[](id, SEL) -> StrongId { return StrongId(currentDevice()); });
    addMethod(k, "systemVersion", +[](id s, SEL) -> StrongId { return self_<UIDevice>(s)->systemVersion(); });
    return k;
  }();
  return c;
}

UIDevice* UIDevice::currentDevice() {
  static UIDevice* device = [] {
    // The Ref gives up its object here, so that the static pointer can keep it for the life of the
    // process.
    UIDevice* d = makeInstance<UIDevice>().release();
    d->immortal_ = true;
    // Read once, when the device is first asked for. A later change to the variable has no effect,
    // while setSystemVersion still replaces the value.
    const char* env = std::getenv("FERNLOOP_SYSTEM_VERSION");
    d->setSystemVersion(env ? env : "14.4");
    return d;
  }();
  return device;
}

void UIDevice::setSystemVersion(std::string_view version) { systemVersion_ = NSString::withUTF8(version); }

void UIApplication::setURLHandler(URLHandler handler) { urlHandler() = std::move(handler); }

// Defines the class together with its one instance. There is no cls() of its own:
// UIApplication::cls() is the inherited one and gives UIResponder's class. The initializer must
// not call sharedApplication itself, because re-entering a static's initialization is undefined;
// the lambdas that do so run later, when a message arrives.
UIApplication* UIApplication::sharedApplication() {
  static UIApplication* app = [] {
    Class k = objc_defineClass("UIApplication", UIResponder::cls(), makeObject<UIApplication>);
    addMethod(metaOf(k), "sharedApplication", +[](id, SEL) { return StrongId(UIApplication::sharedApplication()); });
    addMethod(k, "_openURL:", +[](id, SEL, id url) -> BOOL {
      auto* u = obj_cast<NSURL>(url);
      return u && urlHandler() && urlHandler()(u) ? YES : NO;
    });
    // Without a target the action goes to the first responder and up the responder chain.
    addMethod(k, "sendAction:to:from:forEvent:", +[](id, SEL, SEL action, id target, id sender, id) -> BOOL {
      // r owns each candidate in turn, which keeps a responder alive while its action runs and
      // while its successor is looked up.
      StrongId r(target ? target : currentFirstResponder());
      while (r) {
        if (class_respondsToSelector(object_getClass(r), action)) {
          objc_msgSendTyped<void>(r.get(), action, sender);
          return YES;
        }
        // An explicit target is the sole candidate: if it lacks the method the answer is NO and
        // the chain is not tried.
        if (target) return NO;
        auto* responder = obj_cast<UIResponder>(r.get());
        // The walk ends with NO when the object is not a UIResponder, or when its weak
        // nextResponder is unset or gone.
        r = responder ? responder->nextResponder.lock() : nullptr;
      }
      return NO;
    });
    auto* a = static_cast<UIApplication*>(class_createInstance(k).release());
    a->immortal_ = true;
    return a;
  }();
  return app;
}

// ---- responders -------------------------------------------------------------------------------

Class UIResponder::cls() {
  static Class c = [] {
    Class k = objc_defineClass("UIResponder", NSObjectClass(), makeObject<UIResponder>);
    addMethod(k, "canBecomeFirstResponder", +[](id, SEL) -> BOOL { return NO; });
    addMethod(k, "isFirstResponder", +[](id s, SEL) -> BOOL { return currentFirstResponder() == s ? YES : NO; });
    // The order matters. A responder that already has the focus answers YES without running its
    // hook again. The refusal comes before the resignation, so a failed request leaves the current
    // focus alone. The old holder resigns before the new one is stored, and becameFirstResponder
    // runs last, when -isFirstResponder already answers YES.
    addMethod(k, "becomeFirstResponder", +[](id s, SEL) -> BOOL {
      if (currentFirstResponder() == s) return YES;
      if (!canBecomeFirst(s)) return NO;
      if (id current = currentFirstResponder()) send<"resignFirstResponder", BOOL>(current);
      UIApplication::sharedApplication()->firstResponder = WeakId(s);
      if (auto* r = obj_cast<UIResponder>(s)) r->becameFirstResponder();
      return YES;
    });
    // Clears the application's focus only if this object holds it, but runs the hook either way: a
    // search bar without focus still loses its selection when sent this.
    addMethod(k, "resignFirstResponder", +[](id s, SEL) -> BOOL {
      if (currentFirstResponder() == s) UIApplication::sharedApplication()->firstResponder = WeakId();
      if (auto* r = obj_cast<UIResponder>(s)) r->resignedFirstResponder();
      return YES;
    });
    addMethod(k, "nextResponder", +[](id s, SEL) { return self_<UIResponder>(s)->nextResponder.lock(); });
    return k;
  }();
  return c;
}

// ---- views ----------------------------------------------------------------------------------------

Class UIView::cls() {
  static Class c = [] {
    Class k = objc_defineClass("UIView", UIResponder::cls(), makeObject<UIView>);
    addMethod(k, "gestureRecognizers", +[](id s, SEL) -> StrongId {
      auto& list = self_<UIView>(s)->gestureRecognizers;
      // The items go out in a new NSArray, so the caller does not get hold of the view's own
      // mutable list.
      return list ? StrongId(NSArray::withObjects(list->items())) : nullptr;
    });
    addMethod(k, "addGestureRecognizer:", +[](id s, SEL, id r) {
      auto* recognizer = obj_cast<UIGestureRecognizer>(r);
      if (!recognizer) return;
      auto* view = self_<UIView>(s);
      if (!view->gestureRecognizers) view->gestureRecognizers = NSMutableArray::make();
      // Adding the same recognizer twice keeps one entry, so a touch reaches it once. Its view is
      // set again all the same.
      if (!view->gestureRecognizers->containsObject(r)) view->gestureRecognizers->addObject(r);
      // Weak, because the view already owns the recognizer through its list; a strong link back
      // would form a cycle that is never freed.
      recognizer->view = WeakId(s);
    });
    return k;
  }();
  return c;
}

namespace {
// Calls f on a copy of the list, since an action sent during a touch may add a recognizer and so
// change the list being walked. One added that way first sees the next touch call. The static_cast
// relies on addGestureRecognizer: admitting nothing but recognizers, so code that fills the public
// field directly must keep to that.
template <class F>
void eachRecognizer(UIView* view, F f) {
  if (!view->gestureRecognizers) return;
  std::vector<StrongId> snapshot = view->gestureRecognizers->items();  // kept alive while they act
  for (auto& r : snapshot) f(static_cast<UIGestureRecognizer*>(r.get()));
}
}  // namespace

// An action may drop the last reference to this view, so keep holds it until the loop is done.
// touchMove and touchUp need the same.
void UIView::touchDown(CGPoint p) {
  StrongId keep(this);
  eachRecognizer(this, [&](UIGestureRecognizer* r) { r->touchDown(p); });
}
void UIView::touchMove(CGPoint p) {
  StrongId keep(this);
  eachRecognizer(this, [&](UIGestureRecognizer* r) { r->touchMove(p); });
}
void UIView::touchUp() {
  StrongId keep(this);
  eachRecognizer(this, [&](UIGestureRecognizer* r) { r->touchUp(); });
}

Class NSIndexPath::cls() {
  static Class c = [] {
    Class k = objc_defineClass("NSIndexPath", NSObjectClass(), makeObject<NSIndexPath>);
    addMethod(k, "row", +[](id s, SEL) -> long { return self_<NSIndexPath>(s)->row; });
    addMethod(k, "section", +[](id s, SEL) -> long { return self_<NSIndexPath>(s)->section; });
    return k;
  }();
  return c;
}

Ref<NSIndexPath> NSIndexPath::make(long row, long section) {
  auto path = makeInstance<NSIndexPath>();
  path->row = row;
  path->section = section;
  return path;
}

// The largest offset that still fills the window. With the default sizes, 20 cells give 44 * 20 -
// 600 = 280; 10 cells give 440 - 600, which is negative and becomes 0.
double UITableView::maxOffset() const { return std::max(0.0, rowHeight * double(cells.size()) - visibleHeight); }

Class UITableView::cls() {
  static Class c = [] {
    using T = UITableView;
    Class k = objc_defineClass("UITableView", UIView::cls(), makeObject<T>);
    addMethod(k, "indexPathForRowAtPoint:", +[](id s, SEL, CGPoint p) -> StrongId {
      auto* t = self_<T>(s);
      // A negative y must be turned away before the cast below, as it has no valid size_t value.
      // Both side edges count as inside.
      if (p.x < 0 || p.x > t->width || p.y < 0) return nullptr;
      // With rows of 44 points, y = 100 gives floor(2.27) = row 2. A shared edge belongs to the
      // lower row: y = 88 is row 2, not row 1.
      auto row = static_cast<size_t>(std::floor(p.y / t->rowHeight));
      return row < t->cells.size() ? StrongId(NSIndexPath::make(long(row))) : nullptr;
    });
    addMethod(k, "cellForRowAtIndexPath:", +[](id s, SEL, id path) -> StrongId {
      auto* t = self_<T>(s);
      auto* p = obj_cast<NSIndexPath>(path);
      // The sign is tested before the conversion to size_t, which would turn a negative row into a
      // huge index.
      if (!p || p->section != 0 || p->row < 0 || size_t(p->row) >= t->cells.size()) return nullptr;
      double top = t->rowHeight * double(p->row), bottom = top + t->rowHeight;
      // A partly visible row counts, but one that only touches the edge does not. At offset 44 and
      // height 600, row 0 ends at 44 and is out, row 14 starts at 616 and is in, and row 15 starts
      // at 660, past 644, and is out.
      bool visible = bottom > t->contentOffset && top < t->contentOffset + t->visibleHeight;
      return visible ? t->cells[size_t(p->row)] : nullptr;
    });
    addMethod(k, "_scrollToTopIfPossible:", +[](id s, SEL, BOOL) -> BOOL {
      auto* t = self_<T>(s);
      // NO tells the caller that the table was at the top already and nothing moved. The BOOL
      // argument is not used; the jump is immediate.
      if (t->contentOffset == 0) return NO;
      t->contentOffset = 0;
      return YES;
    });
    addMethod(k, "contentOffset", +[](id s, SEL) -> CGPoint { return {0, self_<T>(s)->contentOffset}; });
    return k;
  }();
  return c;
}

// Adds no methods of its own; the separate class lets a cell be told from other views.
Class UITableViewCell::cls() {
  static Class c = objc_defineClass("UITableViewCell", UIView::cls(), makeObject<UITableViewCell>);
  return c;
}

// ---- controllers -------------------------------------------------------------------------------

namespace {
// Undoes both links of a presentation, the presenter's strong one and the weak one back. Does
// nothing for a null presenter or one that presents nothing.
void endPresentation(UIViewController* presenter) {
  if (!presenter || !presenter->presentedViewController) return;
  // Takes a reference first: the presenter's may be the last one, and the presented object is
  // still needed below once that is cleared.
  StrongId presented = presenter->presentedViewController;
  presenter->presentedViewController = nullptr;
  if (auto* vc = obj_cast<UIViewController>(presented.get())) vc->presentingViewController = WeakId();
  // A search controller closed through its presenter does not pass through its own dismiss method,
  // so its active flag is cleared here.
  if (auto* search = obj_cast<UISearchController>(presented.get())) search->active = false;
}
}  // namespace

Class UIViewController::cls() {
  static Class c = [] {
    using T = UIViewController;
    Class k = objc_defineClass("UIViewController", UIResponder::cls(), makeObject<T>);
    addMethod(k, "view", +[](id s, SEL) { return self_<T>(s)->view; });
    addMethod(k, "navigationController", +[](id s, SEL) { return self_<T>(s)->navigationController.lock(); });
    addMethod(k, "presentedViewController", +[](id s, SEL) { return self_<T>(s)->presentedViewController; });
    addMethod(k, "presentingViewController", +[](id s, SEL) { return self_<T>(s)->presentingViewController.lock(); });
    addMethod(k, "viewDidAppear:", +[](id, SEL, BOOL) {});
    addMethod(k, "presentViewController:animated:completion:", +[](id s, SEL, id controller, BOOL, id completion) {
      auto* self = self_<T>(s);
      auto* vc = obj_cast<UIViewController>(controller);
      // A refused presentation returns before the completion block, which therefore runs only
      // after both links are set.
      if (!vc || self->presentedViewController) return;  // already presenting: nothing, as in UIKit
      self->presentedViewController = StrongId(controller);
      vc->presentingViewController = WeakId(s);
      if (auto* block = obj_cast<NSBlock>(completion)) block->invoke(nullptr);
    });
    addMethod(k, "dismissViewControllerAnimated:completion:", +[](id s, SEL, BOOL, id completion) {
      // The presenter may hold the last reference to the receiver, and endPresentation lets go of
      // it.
      StrongId keep(s);
      auto* self = self_<T>(s);
      // What the receiver presents goes first; only a receiver that presents nothing is itself
      // dismissed. If A presents B and B presents C, the first dismissal sent to B closes C and
      // the second closes B.
      if (self->presentedViewController)
        endPresentation(self);
      else if (auto presenter = self->presentingViewController.lock())
        endPresentation(obj_cast<UIViewController>(presenter.get()));
      // Runs even when there was nothing to dismiss, so a caller waiting on the block is not left
      // hanging.
      if (auto* block = obj_cast<NSBlock>(completion)) block->invoke(nullptr);
    });
    return k;
  }();
  return c;
}

Class UINavigationController::cls() {
  static Class c = [] {
    using T = UINavigationController;
    Class k = objc_defineClass("UINavigationController", UIViewController::cls(), makeObject<T>);
    addMethod(k, "viewControllers", +[](id s, SEL) -> StrongId { return NSArray::withObjects(self_<T>(s)->stack); });
    addMethod(k, "topViewController", +[](id s, SEL) -> StrongId {
      auto& st = self_<T>(s)->stack;
      return st.empty() ? nullptr : st.back();
    });
    addMethod(k, "pushViewController:animated:", +[](id s, SEL, id controller, BOOL animated) {
      auto* vc = obj_cast<UIViewController>(controller);
      if (!vc) return;
      // The page it covers leaves the screen, and the view that had the focus with it.
      if (auto* focused = obj_cast<UIView>(currentFirstResponder())) send<"resignFirstResponder", BOOL>(focused);
      self_<T>(s)->stack.emplace_back(controller);
      vc->navigationController = WeakId(s);
      // Sent last, so the controller finds itself on the stack and its navigationController set.
      send<"viewDidAppear:">(controller, animated);
    });
    addMethod(k, "popToRootViewControllerAnimated:", +[](id s, SEL, BOOL animated) -> StrongId {
      auto& st = self_<T>(s)->stack;
      // With an empty stack or just the root there is nothing to pop: the answer is nil and no
      // -viewDidAppear: is sent.
      if (st.size() <= 1) return nullptr;
      // The copy keeps the removed controllers alive after the resize. From [A, B, C] it takes [B,
      // C], the stack becomes [A], A gets -viewDidAppear:, and [B, C] is returned in stack order.
      std::vector<StrongId> popped(st.begin() + 1, st.end());
      st.resize(1);
      send<"viewDidAppear:">(st[0].get(), animated);
      return NSArray::withObjects(std::move(popped));
    });
    return k;
  }();
  return c;
}

Class UISearchBar::cls() {
  static Class c = [] {
    using T = UISearchBar;
    Class k = objc_defineClass("UISearchBar", UIView::cls(), makeObject<T>);
    addMethod(k, "canBecomeFirstResponder", +[](id, SEL) -> BOOL { return YES; });
    addMethod(k, "text", +[](id s, SEL) -> StrongId { return self_<T>(s)->text; });
    addMethod(k, "setText:", +[](id s, SEL, id text) {
      // An argument that is not a string leaves the text nil. The selection covered the old text,
      // so it is dropped with it.
      self_<T>(s)->text = obj_cast<NSString>(text);
      self_<T>(s)->allSelected = false;
    });
    addMethod(k, "selectAll:", +[](id s, SEL, id) { self_<T>(s)->allSelected = true; });
    return k;
  }();
  return c;
}

// Focusing the field opens the search; losing focus drops the selection.
void UISearchBar::becameFirstResponder() {
  // The link is weak and may be empty: a bar without a search controller, or one that outlived it,
  // just takes the focus. The cast relies on the field holding nothing but a UISearchController,
  // as make() sets it.
  if (auto search = searchController.lock()) static_cast<UISearchController*>(search.get())->active = true;
}

Class UISearchController::cls() {
  static Class c = [] {
    using T = UISearchController;
    Class k = objc_defineClass("UISearchController", UIViewController::cls(), makeObject<T>);
    addMethod(k, "searchBar", +[](id s, SEL) -> StrongId { return self_<T>(s)->searchBar; });
    addMethod(k, "isActive", +[](id s, SEL) -> BOOL { return self_<T>(s)->active ? YES : NO; });
    addMethod(k, "setActive:", +[](id s, SEL, BOOL on) { self_<T>(s)->active = on != NO; });
    // Dismissing the search controller closes the search it shows.
    addMethod(k, "dismissViewControllerAnimated:completion:", +[](id s, SEL, BOOL, id completion) {
      auto* self = self_<T>(s);
      self->active = false;
      // Only this controller's own bar is unfocused; focus held elsewhere stays. The null test
      // covers an instance that was not built by make().
      if (self->searchBar && currentFirstResponder() == self->searchBar.get())
        send<"resignFirstResponder", BOOL>(self->searchBar.get());
      if (self->presentedViewController) endPresentation(self);
      if (auto* block = obj_cast<NSBlock>(completion)) block->invoke(nullptr);
    });
    return k;
  }();
  return c;
}

Ref<UISearchController> UISearchController::make() {
  auto search = ref_cast<UISearchController>(class_createInstance(cls()));
  search->searchBar = ref_cast<UISearchBar>(class_createInstance(UISearchBar::cls()));
  // Weak, since the controller owns the bar; strong links both ways would keep the pair alive for
  // ever.
  search->searchBar->searchController = WeakId(search.get());
  return search;
}

// ---- gesture recognizers -----------------------------------------------------------------------

Class UIGestureRecognizer::cls() {
  static Class c = [] {
    using T = UIGestureRecognizer;
    Class k = objc_defineClass("UIGestureRecognizer", NSObjectClass(), makeObject<T>);
    addMethod(k, "initWithTarget:action:", +[](id s, SEL, id target, SEL action) -> StrongId {
      self_<T>(s)->target = WeakId(target);
      self_<T>(s)->action = action;
      return StrongId(s);
    });
    addMethod(k, "state", +[](id s, SEL) -> long { return self_<T>(s)->state; });
    addMethod(k, "view", +[](id s, SEL) { return self_<T>(s)->view.lock(); });
    addMethod(k, "name", +[](id s, SEL) -> StrongId { return self_<T>(s)->name; });
    addMethod(k, "setName:", +[](id s, SEL, id name) { self_<T>(s)->name = obj_cast<NSString>(name); });
    // The view argument is not used: the point comes back in the coordinates the host passed to
    // the touch calls.
    addMethod(k, "locationInView:", +[](id s, SEL, id) -> CGPoint { return self_<T>(s)->location; });
    return k;
  }();
  return c;
}

// Stores the state before sending the action, so a target that asks for -state sees the new value.
// Possible and Failed are silent; the other states each send the action once per call, so a run of
// moves sends Changed every time.
void UIGestureRecognizer::setState(long s) {
  state = s;
  if (s == UIGestureRecognizerStatePossible || s == UIGestureRecognizerStateFailed) return;
  // The target is held weakly: one that is gone gets nothing.
  StrongId t = target.lock();
  if (!t || !action) return;
  // The action may drop the last reference to this recognizer, which is also its argument.
  StrongId keep(this);
  objc_msgSendTyped<void>(t.get(), action, static_cast<id>(this));
}

void UIGestureRecognizer::touchDown(CGPoint p) { location = p; }
void UIGestureRecognizer::touchMove(CGPoint p) { location = p; }
void UIGestureRecognizer::touchUp() {}

Class UILongPressGestureRecognizer::cls() {
  static Class c = [] {
    using T = UILongPressGestureRecognizer;
    Class k = objc_defineClass("UILongPressGestureRecognizer", UIGestureRecognizer::cls(), makeObject<T>);
    addMethod(k, "setMinimumPressDuration:", +[](id s, SEL, double d) { self_<T>(s)->minimumPressDuration = d; });
    addMethod(k, "minimumPressDuration", +[](id s, SEL) -> double { return self_<T>(s)->minimumPressDuration; });
    return k;
  }();
  return c;
}

// Starts a new press: drops any timer still pending, returns to Possible whatever the last press
// ended as, and arms a timer that begins the gesture if nothing fails it first.
void UILongPressGestureRecognizer::touchDown(CGPoint p) {
  if (timer_) RunLoop::main().cancelTimer(timer_);
  state = UIGestureRecognizerStatePossible;
  start_ = location = p;
  // Numbers the presses so a callback can tell its own from a later one. If press 1's callback
  // still ran after press 2 began, it would hold 1, find press_ at 2 and do nothing.
  uint64_t press = ++press_;
  // The timer must not keep the recognizer alive; if it has gone by then, the callback finds null
  // and returns.
  WeakId weak(this);
  timer_ = RunLoop::main().addTimer(minimumPressDuration, [weak, press] {
    auto self = weak.lock();
    auto* r = static_cast<UILongPressGestureRecognizer*>(self.get());
    if (!r || r->press_ != press || r->state != UIGestureRecognizerStatePossible) return;
    // The timer has fired, so its id is cleared before the action runs; 0 means there is none to
    // cancel.
    r->timer_ = 0;
    r->setState(UIGestureRecognizerStateBegan);
  });
}

void UILongPressGestureRecognizer::touchMove(CGPoint p) {
  location = p;
  if (state == UIGestureRecognizerStatePossible) {
    // Measured from where the press started, not from the last move, so slow drift adds up. From
    // (100, 100), a move to (106, 108) is exactly 10 and still allowed; (107, 108) is about 10.6
    // and fails. Once the gesture has begun there is no limit.
    if (std::hypot(p.x - start_.x, p.y - start_.y) > 10) fail();
  } else if (state == UIGestureRecognizerStateBegan || state == UIGestureRecognizerStateChanged) {
    setState(UIGestureRecognizerStateChanged);
  }
}

// Cancels the timer so it cannot begin the gesture later. The target is not told, since setState
// sends nothing for Failed, and the recognizer stays failed until the next touchDown.
void UILongPressGestureRecognizer::fail() {
  RunLoop::main().cancelTimer(timer_);
  timer_ = 0;
  setState(UIGestureRecognizerStateFailed);
}

// Before the timer fires a lift is a failure, after it the normal end. A press that has already
// failed or ended ignores the lift.
void UILongPressGestureRecognizer::touchUp() {
  if (state == UIGestureRecognizerStatePossible) {
    fail();
  } else if (state == UIGestureRecognizerStateBegan || state == UIGestureRecognizerStateChanged) {
    setState(UIGestureRecognizerStateEnded);
  }
}

// ---- alerts and the pasteboard ------------------------------------------------------------------

Class UIAlertAction::cls() {
  static Class c = [] {
    using T = UIAlertAction;
    Class k = objc_defineClass("UIAlertAction", NSObjectClass(), makeObject<T>);
    addMethod(metaOf(k), "actionWithTitle:style:handler:", +[](id, SEL, id title, long style, id handler) -> StrongId {
      // Uses cls() because the lambda cannot capture k. The static is set by the time a message
      // can arrive, so this does not re-enter its initializer.
      auto action = ref_cast<T>(class_createInstance(UIAlertAction::cls()));
      action->title = obj_cast<NSString>(title);
      action->style = style;
      // A handler that is nil or not a block is stored as null, and choose() then only closes the
      // alert.
      action->handler = obj_cast<NSBlock>(handler);
      return action;
    });
    addMethod(k, "title", +[](id s, SEL) -> StrongId { return self_<T>(s)->title; });
    addMethod(k, "style", +[](id s, SEL) -> long { return self_<T>(s)->style; });
    return k;
  }();
  return c;
}

Class UIAlertController::cls() {
  static Class c = [] {
    using T = UIAlertController;
    Class k = objc_defineClass("UIAlertController", UIViewController::cls(), makeObject<T>);
    addMethod(metaOf(k), "alertControllerWithTitle:message:preferredStyle:",
              +[](id, SEL, id title, id message, long style) -> StrongId {
                auto alert = ref_cast<T>(class_createInstance(UIAlertController::cls()));
                alert->title = obj_cast<NSString>(title);
                alert->message = obj_cast<NSString>(message);
                alert->preferredStyle = style;
                return alert;
              });
    addMethod(k, "addAction:", +[](id s, SEL, id action) {
      // Anything but a UIAlertAction is ignored. The order of adding is kept, and choose()
      // searches in it.
      if (auto* a = obj_cast<UIAlertAction>(action)) self_<T>(s)->actions.emplace_back(a);
    });
    addMethod(k, "actions", +[](id s, SEL) -> StrongId {
      std::vector<StrongId> items(self_<T>(s)->actions.begin(), self_<T>(s)->actions.end());
      return NSArray::withObjects(std::move(items));
    });
    addMethod(k, "title", +[](id s, SEL) -> StrongId { return self_<T>(s)->title; });
    addMethod(k, "message", +[](id s, SEL) -> StrongId { return self_<T>(s)->message; });
    return k;
  }();
  return c;
}

bool UIAlertController::choose(std::string_view buttonTitle) {
  // The handler or the dismissal may release the alert, and the presenter's reference may be the
  // last.
  StrongId keep(this);
  for (const Ref<UIAlertAction>& action : actions) {
    // An action without a title cannot be chosen, not even with an empty string. If two share a
    // title, the first one added wins.
    if (!action->title || action->title->utf8() != buttonTitle) continue;
    // action refers into the vector, which a handler may change by adding to the alert, so the
    // chosen one is held separately.
    Ref<UIAlertAction> chosen = action;
    if (chosen->handler) chosen->handler->invoke(chosen);
    // Harmless if the handler has dismissed the alert already: with no presenter and nothing
    // presented, there is no link left to undo.
    send<"dismissViewControllerAnimated:completion:">(this, YES, nil);
    return true;
  }
  return false;
}

namespace {
UIPasteboard::Store& pasteboardStore() {
  static auto* s = new UIPasteboard::Store();
  return *s;
}
}  // namespace

// Replaces the whole store. read and write are tested separately, so a missing one falls back to
// local_; text already held there is not passed on to the new store.
void UIPasteboard::setStore(Store store) { pasteboardStore() = std::move(store); }

// Like UIApplication, the class is defined along with its one instance, and there is no cls() to
// call.
UIPasteboard* UIPasteboard::generalPasteboard() {
  static UIPasteboard* board = [] {
    Class k = objc_defineClass("UIPasteboard", NSObjectClass(), makeObject<UIPasteboard>);
    addMethod(metaOf(k), "generalPasteboard", +[](id, SEL) { return StrongId(UIPasteboard::generalPasteboard()); });
    addMethod(k, "setString:", +[](id s, SEL, id str) { self_<UIPasteboard>(s)->setString(obj_cast<NSString>(str)); });
    addMethod(k, "string", +[](id s, SEL) -> StrongId { return self_<UIPasteboard>(s)->string(); });
    auto* b = static_cast<UIPasteboard*>(class_createInstance(k).release());
    b->immortal_ = true;
    return b;
  }();
  return board;
}

Ref<NSString> UIPasteboard::string() const {
  return pasteboardStore().read ? pasteboardStore().read() : local_;
}

void UIPasteboard::setString(const NSString* s) {
  // Copies the text, so a later change to the caller's string does not reach the pasteboard. Null
  // stays null: it clears local_, or is handed to the store as null.
  Ref<NSString> copy = s ? NSString::withUnits(s->units) : nullptr;
  if (pasteboardStore().write)
    pasteboardStore().write(copy);
  else
    local_ = copy;
}

// Classes are otherwise defined only on first use from C++, so code that finds them by name needs
// this to run first. UIApplication and UIPasteboard are reached through their instances because
// they have no cls(). The order is free, as each class defines its parent first; UIResponder comes
// in that way. The call also creates the device, which fixes when its version variable is read.
void registerUIKitClasses() {
  UIDevice::currentDevice();
  UIApplication::sharedApplication();
  UIView::cls();
  UITableView::cls();
  UITableViewCell::cls();
  UIViewController::cls();
  UINavigationController::cls();
  UISearchBar::cls();
  UISearchController::cls();
  UIGestureRecognizer::cls();
  UILongPressGestureRecognizer::cls();
  UIAlertAction::cls();
  UIAlertController::cls();
  UIPasteboard::generalPasteboard();
  NSIndexPath::cls();
}
