/* UIKit.m — the UIKit classes and their host controls. */
#import "UIKitControls.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <dispatch/dispatch.h>
#include <objc/runtime.h>

#include "fl_blocks.h"
#include "ios_versions.h"

/* The application's first responder. Not retained, as in UIKit; a responder that goes away
   while it has the focus clears it in -dealloc. */
static id gFirstResponder;

static FLURLHandler gURLHandler;
static void *gURLContext;

static FLPasteboardWrite gPasteWrite;
static FLPasteboardRead gPasteRead;
static void *gPasteContext;

static void assignCopy(NSString **slot, NSString *value) {
  NSString *copy = [value copy];
  [*slot release];
  *slot = copy;
}

/* Sends a message taking one object and answering nothing. */
static void sendWithObject(id receiver, SEL selector, id argument) {
  IMP imp = objc_msg_lookup(receiver, selector);
  ((void (*)(id, SEL, id))(void (*)(void))imp)(receiver, selector, argument);
}

static void assignRetained(id *slot, id value) {
  [value retain];
  [*slot release];
  *slot = value;
}

/* ---- device ----------------------------------------------------------------------------------- */

@implementation UIDevice
+ (id)currentDevice {
  static UIDevice *device;
  if (!device) {
    device = [[UIDevice alloc] init]; /* lives as long as the process */
    /* The classes become the version's at the first of this and FLDeviceSetSystemVersion. */
    const char *version = FLIOSRegisteredVersion();
    if (!version) version = getenv("FERNLOOP_SYSTEM_VERSION");
    device->_systemVersion = [[NSString alloc] initWithUTF8String:version ? version : "14.4"];
    FLIOSRegisterVersion([device->_systemVersion UTF8String]);
  }
  return device;
}
- (NSString *)systemVersion {
  return _systemVersion;
}
- (void)dealloc {
  [_systemVersion release];
  [super dealloc];
}
@end

void FLDeviceSetSystemVersion(NSString *version) {
  FLIOSRegisterVersion([version UTF8String]);
  UIDevice *device = [UIDevice currentDevice];
  assignCopy(&device->_systemVersion, version);
}

/* ---- responders ------------------------------------------------------------------------------- */

@class UISearchBar;

/* What a kind of responder does on taking the focus, and on being asked to give it up. */
static void becameFirstResponder(id responder);
static void resignedFirstResponder(id responder);

@implementation UIResponder
- (BOOL)canBecomeFirstResponder {
  return NO;
}
- (BOOL)isFirstResponder {
  return gFirstResponder == self;
}
- (BOOL)becomeFirstResponder {
  if (gFirstResponder == self) return YES;
  if (![self canBecomeFirstResponder]) return NO;
  if (gFirstResponder) [gFirstResponder resignFirstResponder];
  gFirstResponder = self;
  becameFirstResponder(self);
  return YES;
}
- (BOOL)resignFirstResponder {
  if (gFirstResponder == self) gFirstResponder = nil;
  resignedFirstResponder(self);
  return YES;
}
- (id)nextResponder {
  return _nextResponder;
}
- (void)dealloc {
  if (gFirstResponder == self) gFirstResponder = nil;
  [super dealloc];
}
@end

void FLResponderSetNextResponder(UIResponder *responder, id next) {
  if (responder) responder->_nextResponder = next;
}

id FLApplicationFirstResponder(void) {
  return gFirstResponder;
}
void FLApplicationSetFirstResponder(id responder) {
  gFirstResponder = responder;
}

static Class gApplicationClass;
/* Not retained, as UIKit's; a window that goes away while it is key clears it in -dealloc. */
static UIWindow *gKeyWindow;

@implementation UIApplication
+ (id)sharedApplication {
  static UIApplication *application;
  /* lives as long as the process */
  if (!application) application = [[(gApplicationClass ? gApplicationClass : [UIApplication class]) alloc] init];
  return application;
}
- (UIWindow *)keyWindow {
  return gKeyWindow;
}
- (BOOL)_openURL:(NSURL *)url {
  if (!url || ![url isKindOfClass:[NSURL class]] || !gURLHandler) return NO;
  return gURLHandler(url, gURLContext) ? YES : NO;
}
- (BOOL)sendAction:(SEL)action to:(id)target from:(id)sender forEvent:(id)event {
  (void)event;
  id responder = target ? target : gFirstResponder;
  while (responder) {
    if ([responder respondsToSelector:action]) {
      [responder retain];
      sendWithObject(responder, action, sender);
      [responder release];
      return YES;
    }
    if (target || ![responder isKindOfClass:[UIResponder class]]) return NO;
    responder = ((UIResponder *)responder)->_nextResponder;
  }
  return NO;
}
@end

void FLApplicationSetClass(Class cls) {
  gApplicationClass = cls;
}

void FLApplicationSetURLHandler(FLURLHandler handler, void *context) {
  gURLHandler = handler;
  gURLContext = context;
}

/* ---- gesture recognizers ---------------------------------------------------------------------- */

/* Sends the target its action as the state becomes `state`; Possible and Failed are silent. */
static void setRecognizerState(UIGestureRecognizer *r, UIGestureRecognizerState state) {
  r->_state = state;
  if (state == UIGestureRecognizerStatePossible || state == UIGestureRecognizerStateFailed) return;
  if (!r->_target || !r->_action) return;
  [r retain];
  sendWithObject(r->_target, r->_action, r);
  [r release];
}

@implementation UIGestureRecognizer
- (id)initWithTarget:(id)target action:(SEL)action {
  if ((self = [super init])) {
    _target = target;
    _action = action;
  }
  return self;
}
- (UIGestureRecognizerState)state {
  return _state;
}
- (UIView *)view {
  return _view;
}
- (CGPoint)locationInView:(UIView *)view {
  (void)view;
  return _location;
}
- (NSString *)name {
  return _name;
}
- (void)setName:(NSString *)name {
  assignCopy(&_name, name);
}
- (void)dealloc {
  [_name release];
  [super dealloc];
}
@end

id FLGestureRecognizerTarget(UIGestureRecognizer *recognizer) {
  return recognizer ? recognizer->_target : nil;
}
SEL FLGestureRecognizerAction(UIGestureRecognizer *recognizer) {
  return recognizer ? recognizer->_action : (SEL)0;
}

@implementation UILongPressGestureRecognizer
- (id)init {
  if ((self = [super init])) _minimumPressDuration = 0.5;
  return self;
}
- (id)initWithTarget:(id)target action:(SEL)action {
  if ((self = [super initWithTarget:target action:action])) _minimumPressDuration = 0.5;
  return self;
}
- (double)minimumPressDuration {
  return _minimumPressDuration;
}
- (void)setMinimumPressDuration:(double)duration {
  _minimumPressDuration = duration;
}
@end

/* A pending press timer: the recognizer, kept alive until the timer has run, and which press
   it belongs to. A timer cannot be cancelled: a later press or a failure moves the press count
   on, and the timer of an older press does nothing. */
struct PressTimer {
  UILongPressGestureRecognizer *recognizer;
  unsigned long press;
};

static void pressLasted(void *context) {
  struct PressTimer *timer = context;
  UILongPressGestureRecognizer *r = timer->recognizer;
  if (r->_press == timer->press && r->_state == UIGestureRecognizerStatePossible)
    setRecognizerState(r, UIGestureRecognizerStateBegan);
  [r release];
  free(timer);
}

static void longPressFail(UILongPressGestureRecognizer *r) {
  ++r->_press;
  setRecognizerState(r, UIGestureRecognizerStateFailed);
}

static void recognizerTouchDown(UIGestureRecognizer *r, CGPoint p) {
  r->_location = p;
  if (![r isKindOfClass:[UILongPressGestureRecognizer class]]) return;
  UILongPressGestureRecognizer *l = (UILongPressGestureRecognizer *)r;
  l->_state = UIGestureRecognizerStatePossible;
  l->_start = p;
  struct PressTimer *timer = malloc(sizeof *timer);
  timer->recognizer = [l retain];
  timer->press = ++l->_press;
  dispatch_after_f(dispatch_time(DISPATCH_TIME_NOW, (int64_t)(l->_minimumPressDuration * (double)NSEC_PER_SEC)),
                   dispatch_get_main_queue(), timer, pressLasted);
}

static void recognizerTouchMove(UIGestureRecognizer *r, CGPoint p) {
  r->_location = p;
  if (![r isKindOfClass:[UILongPressGestureRecognizer class]]) return;
  UILongPressGestureRecognizer *l = (UILongPressGestureRecognizer *)r;
  if (l->_state == UIGestureRecognizerStatePossible) {
    if (hypot(p.x - l->_start.x, p.y - l->_start.y) > 10) longPressFail(l);
  } else if (l->_state == UIGestureRecognizerStateBegan || l->_state == UIGestureRecognizerStateChanged) {
    setRecognizerState(l, UIGestureRecognizerStateChanged);
  }
}

static void recognizerTouchUp(UIGestureRecognizer *r) {
  if (![r isKindOfClass:[UILongPressGestureRecognizer class]]) return;
  UILongPressGestureRecognizer *l = (UILongPressGestureRecognizer *)r;
  if (l->_state == UIGestureRecognizerStatePossible)
    longPressFail(l);
  else if (l->_state == UIGestureRecognizerStateBegan || l->_state == UIGestureRecognizerStateChanged)
    setRecognizerState(l, UIGestureRecognizerStateEnded);
}

/* ---- views ------------------------------------------------------------------------------------ */

@implementation UIView
- (NSArray *)gestureRecognizers {
  return _gestureRecognizers ? [NSArray arrayWithArray:_gestureRecognizers] : nil;
}
- (void)addGestureRecognizer:(UIGestureRecognizer *)recognizer {
  if (!recognizer || ![recognizer isKindOfClass:[UIGestureRecognizer class]]) return;
  if (!_gestureRecognizers) _gestureRecognizers = [[NSMutableArray alloc] init];
  if (![_gestureRecognizers containsObject:recognizer]) [_gestureRecognizers addObject:recognizer];
  recognizer->_view = self;
}
- (void)dealloc {
  for (NSUInteger i = 0; i < [_gestureRecognizers count]; ++i) {
    UIGestureRecognizer *r = [_gestureRecognizers objectAtIndex:i];
    if (r->_view == self) r->_view = nil;
  }
  [_gestureRecognizers release];
  [super dealloc];
}
@end

/* The recognizers as they are when the touch arrives, kept alive, with the view, while they act. */
static NSArray *recognizersOf(UIView *view) {
  [view retain];
  return [[NSArray alloc] initWithArray:view ? view->_gestureRecognizers : nil];
}
static void doneWith(UIView *view, NSArray *recognizers) {
  [recognizers release];
  [view release];
}

void FLViewTouchDown(UIView *view, CGPoint point) {
  NSArray *list = recognizersOf(view);
  for (NSUInteger i = 0; i < [list count]; ++i) recognizerTouchDown([list objectAtIndex:i], point);
  doneWith(view, list);
}
void FLViewTouchMove(UIView *view, CGPoint point) {
  NSArray *list = recognizersOf(view);
  for (NSUInteger i = 0; i < [list count]; ++i) recognizerTouchMove([list objectAtIndex:i], point);
  doneWith(view, list);
}
void FLViewTouchUp(UIView *view) {
  NSArray *list = recognizersOf(view);
  for (NSUInteger i = 0; i < [list count]; ++i) recognizerTouchUp([list objectAtIndex:i]);
  doneWith(view, list);
}

/* ---- windows ---------------------------------------------------------------------------------- */

@implementation UIWindow
- (UIViewController *)rootViewController {
  return _rootViewController;
}
- (void)setRootViewController:(UIViewController *)controller {
  assignRetained((id *)&_rootViewController, controller);
}
- (void)makeKeyAndVisible {
  gKeyWindow = self;
}
- (void)dealloc {
  if (gKeyWindow == self) gKeyWindow = nil;
  [_rootViewController release];
  [super dealloc];
}
@end

/* ---- index paths and table views -------------------------------------------------------------- */

@implementation NSIndexPath (UIKitTableRows)
+ (NSIndexPath *)indexPathForRow:(NSInteger)row inSection:(NSInteger)section {
  NSUInteger indexes[2] = {(NSUInteger)section, (NSUInteger)row};
  return [self indexPathWithIndexes:indexes length:2];
}
- (NSInteger)row {
  return [self length] > 1 ? (NSInteger)[self indexAtPosition:1] : 0;
}
- (NSInteger)section {
  return [self length] > 0 ? (NSInteger)[self indexAtPosition:0] : 0;
}
@end

@implementation UITableView
- (id)init {
  if ((self = [super init])) {
    _cells = [[NSMutableArray alloc] init];
    _rowHeight = 44;
    _visibleHeight = 600;
    _width = 375;
  }
  return self;
}
- (NSIndexPath *)indexPathForRowAtPoint:(CGPoint)p {
  if (p.x < 0 || p.x > _width || p.y < 0 || !(_rowHeight > 0)) return nil;
  double row = floor(p.y / _rowHeight);
  if (row >= (double)[_cells count]) return nil;
  return [NSIndexPath indexPathForRow:(NSInteger)row inSection:0];
}
/* The index path is not optional in UIKit's declaration of this method, and UIKit makes no
   promise for nil; a caller that passes one is caught here rather than handed an answer. */
- (UITableViewCell *)cellForRowAtIndexPath:(NSIndexPath *)path {
  if (!path)
    [NSException raise:NSInvalidArgumentException format:@"-[UITableView cellForRowAtIndexPath:]: nil index path"];
  if (![path isKindOfClass:[NSIndexPath class]] || [path length] != 2) return nil;
  NSInteger row = [path row];
  if ([path section] != 0 || row < 0 || (NSUInteger)row >= [_cells count]) return nil;
  double top = _rowHeight * (double)row, bottom = top + _rowHeight;
  BOOL visible = bottom > _contentOffset && top < _contentOffset + _visibleHeight;
  return visible ? [_cells objectAtIndex:(NSUInteger)row] : nil;
}
- (BOOL)_scrollToTopIfPossible:(BOOL)animated {
  (void)animated;
  if (_contentOffset == 0) return NO;
  _contentOffset = 0;
  return YES;
}
- (CGPoint)contentOffset {
  CGPoint p = {0, _contentOffset};
  return p;
}
- (void)dealloc {
  [_cells release];
  [super dealloc];
}
@end

NSMutableArray *FLTableViewCells(UITableView *t) {
  return t ? t->_cells : nil;
}
double FLTableViewRowHeight(UITableView *t) {
  return t ? t->_rowHeight : 0;
}
void FLTableViewSetRowHeight(UITableView *t, double height) {
  if (t) t->_rowHeight = height;
}
double FLTableViewVisibleHeight(UITableView *t) {
  return t ? t->_visibleHeight : 0;
}
void FLTableViewSetVisibleHeight(UITableView *t, double height) {
  if (t) t->_visibleHeight = height;
}
double FLTableViewWidth(UITableView *t) {
  return t ? t->_width : 0;
}
void FLTableViewSetWidth(UITableView *t, double width) {
  if (t) t->_width = width;
}
double FLTableViewContentOffset(UITableView *t) {
  return t ? t->_contentOffset : 0;
}
void FLTableViewSetContentOffset(UITableView *t, double offset) {
  if (t) t->_contentOffset = offset;
}
double FLTableViewMaxOffset(UITableView *t) {
  if (!t) return 0;
  double m = t->_rowHeight * (double)[t->_cells count] - t->_visibleHeight;
  return m > 0 ? m : 0;
}
CGPoint FLTableViewCenterOfRow(UITableView *t, unsigned long row) {
  CGPoint p = {0, 0};
  if (t) {
    p.x = t->_width / 2;
    p.y = t->_rowHeight * ((double)row + 0.5);
  }
  return p;
}

@implementation UITableViewCell
@end

/* ---- controllers ------------------------------------------------------------------------------ */

/* Ends what `presenter` presents. A search controller that goes closes its search. */
static void endPresentation(UIViewController *presenter) {
  if (!presenter || !presenter->_presentedViewController) return;
  UIViewController *presented = presenter->_presentedViewController;
  presenter->_presentedViewController = nil;
  presented->_presentingViewController = nil;
  if ([presented isKindOfClass:[UISearchController class]]) ((UISearchController *)presented)->_active = NO;
  [presented release];
}

@implementation UIViewController
- (UIView *)view {
  return _view;
}
- (UINavigationController *)navigationController {
  return _navigationController;
}
- (UIViewController *)presentedViewController {
  return _presentedViewController;
}
- (UIViewController *)presentingViewController {
  return _presentingViewController;
}
- (void)viewDidAppear:(BOOL)animated {
  (void)animated;
}
- (void)presentViewController:(UIViewController *)controller animated:(BOOL)animated completion:(id)completion {
  (void)animated;
  if (!controller || ![controller isKindOfClass:[UIViewController class]] || _presentedViewController) return;
  _presentedViewController = [controller retain];
  controller->_presentingViewController = self;
  FLCallBlock0(completion);
}
- (void)dismissViewControllerAnimated:(BOOL)animated completion:(id)completion {
  (void)animated;
  [self retain];
  if (_presentedViewController)
    endPresentation(self);
  else if (_presentingViewController)
    endPresentation(_presentingViewController);
  FLCallBlock0(completion);
  [self release];
}
- (void)dealloc {
  endPresentation(self);
  [_view release];
  [super dealloc];
}
@end

void FLViewControllerSetView(UIViewController *controller, UIView *view) {
  if (controller) assignRetained((id *)&controller->_view, view);
}

@implementation UINavigationController
- (id)init {
  if ((self = [super init])) _stack = [[NSMutableArray alloc] init];
  return self;
}
- (NSArray *)viewControllers {
  return [NSArray arrayWithArray:_stack];
}
- (UIViewController *)topViewController {
  return [_stack lastObject];
}
- (void)pushViewController:(UIViewController *)controller animated:(BOOL)animated {
  if (!controller || ![controller isKindOfClass:[UIViewController class]]) return;
  /* The page it covers leaves the screen, and the view that had the focus with it. */
  if (gFirstResponder && [gFirstResponder isKindOfClass:[UIView class]]) [gFirstResponder resignFirstResponder];
  [_stack addObject:controller];
  controller->_navigationController = self;
  [controller viewDidAppear:animated];
}
- (NSArray *)popToRootViewControllerAnimated:(BOOL)animated {
  NSUInteger count = [_stack count];
  if (count <= 1) return nil;
  NSRange above = NSMakeRange(1, count - 1);
  NSArray *popped = [[_stack subarrayWithRange:above] retain];
  [_stack removeObjectsInRange:above];
  for (NSUInteger i = 0; i < [popped count]; ++i) {
    UIViewController *vc = [popped objectAtIndex:i];
    if (vc->_navigationController == self) vc->_navigationController = nil;
  }
  [[_stack objectAtIndex:0] viewDidAppear:animated];
  return [popped autorelease];
}
- (void)dealloc {
  for (NSUInteger i = 0; i < [_stack count]; ++i) {
    UIViewController *vc = [_stack objectAtIndex:i];
    if (vc->_navigationController == self) vc->_navigationController = nil;
  }
  [_stack release];
  [super dealloc];
}
@end

NSMutableArray *FLNavigationControllerStack(UINavigationController *navigation) {
  return navigation ? navigation->_stack : nil;
}

@implementation UISearchBar
- (BOOL)canBecomeFirstResponder {
  return YES;
}
- (NSString *)text {
  return _text;
}
- (void)setText:(NSString *)text {
  assignCopy(&_text, text);
  _allSelected = NO;
}
- (void)selectAll:(id)sender {
  (void)sender;
  _allSelected = YES;
}
- (void)dealloc {
  [_text release];
  [super dealloc];
}
@end

bool FLSearchBarAllSelected(UISearchBar *bar) {
  return bar ? bar->_allSelected : NO;
}

/* Focusing the field opens the search; losing focus drops the selection. */
static void becameFirstResponder(id responder) {
  if (![responder isKindOfClass:[UISearchBar class]]) return;
  UISearchBar *bar = responder;
  if (bar->_searchController) bar->_searchController->_active = YES;
}
static void resignedFirstResponder(id responder) {
  if ([responder isKindOfClass:[UISearchBar class]]) ((UISearchBar *)responder)->_allSelected = NO;
}

@implementation UISearchController
- (id)init {
  if ((self = [super init])) {
    _searchBar = [[UISearchBar alloc] init];
    _searchBar->_searchController = self;
  }
  return self;
}
- (UISearchBar *)searchBar {
  return _searchBar;
}
- (BOOL)isActive {
  return _active;
}
- (void)setActive:(BOOL)active {
  _active = active ? YES : NO;
}
/* Dismissing the search controller closes the search it shows. */
- (void)dismissViewControllerAnimated:(BOOL)animated completion:(id)completion {
  (void)animated;
  [self retain];
  _active = NO;
  if (_searchBar && gFirstResponder == _searchBar) [_searchBar resignFirstResponder];
  if (_presentedViewController) endPresentation(self);
  FLCallBlock0(completion);
  [self release];
}
- (void)dealloc {
  if (_searchBar && _searchBar->_searchController == self) _searchBar->_searchController = nil;
  [_searchBar release];
  [super dealloc];
}
@end

/* ---- alerts ----------------------------------------------------------------------------------- */

@implementation UIAlertAction
+ (id)actionWithTitle:(NSString *)title style:(long)style handler:(id)handler {
  UIAlertAction *action = [[self alloc] init];
  action->_title = [title copy];
  action->_style = style;
  action->_handler = FLBlockCopy(handler);
  return [action autorelease];
}
- (NSString *)title {
  return _title;
}
- (long)style {
  return _style;
}
- (void)dealloc {
  [_title release];
  FLBlockRelease(_handler);
  [super dealloc];
}
@end

id FLAlertActionHandler(UIAlertAction *action) {
  return action ? action->_handler : nil;
}

@implementation UIAlertController
+ (id)alertControllerWithTitle:(NSString *)title message:(NSString *)message preferredStyle:(long)style {
  UIAlertController *alert = [[self alloc] init];
  alert->_title = [title copy];
  alert->_message = [message copy];
  alert->_preferredStyle = style;
  return [alert autorelease];
}
- (id)init {
  if ((self = [super init])) _actions = [[NSMutableArray alloc] init];
  return self;
}
- (void)addAction:(UIAlertAction *)action {
  if (action && [action isKindOfClass:[UIAlertAction class]]) [_actions addObject:action];
}
- (NSArray *)actions {
  return [NSArray arrayWithArray:_actions];
}
- (NSString *)title {
  return _title;
}
- (NSString *)message {
  return _message;
}
- (long)preferredStyle {
  return _preferredStyle;
}
- (void)dealloc {
  [_title release];
  [_message release];
  [_actions release];
  [super dealloc];
}
@end

bool FLAlertControllerChoose(UIAlertController *alert, NSString *buttonTitle) {
  if (!alert || !buttonTitle) return NO;
  for (NSUInteger i = 0; i < [alert->_actions count]; ++i) {
    UIAlertAction *action = [alert->_actions objectAtIndex:i];
    if (!action->_title || ![action->_title isEqualToString:buttonTitle]) continue;
    /* As UIKit: the alert goes first and the handler runs once it has, so the handler may present
       another from the same controller. The alert and its actions live until the handler returns. */
    [alert retain];
    [action retain];
    [alert dismissViewControllerAnimated:YES completion:nil];
    FLCallBlock1(action->_handler, action);
    [action release];
    [alert release];
    return YES;
  }
  return NO;
}

/* ---- pasteboard ------------------------------------------------------------------------------- */

@implementation UIPasteboard
+ (id)generalPasteboard {
  static UIPasteboard *board;
  if (!board) board = [[UIPasteboard alloc] init]; /* lives as long as the process */
  return board;
}
- (void)setString:(NSString *)string {
  NSString *copy = [string copy];
  if (gPasteWrite)
    gPasteWrite(copy, gPasteContext);
  else
    assignRetained(&_local, copy);
  [copy release];
}
- (NSString *)string {
  return gPasteRead ? gPasteRead(gPasteContext) : _local;
}
- (void)dealloc {
  [_local release];
  [super dealloc];
}
@end

void FLPasteboardSetStore(FLPasteboardWrite write, FLPasteboardRead read, void *context) {
  gPasteWrite = write;
  gPasteRead = read;
  gPasteContext = context;
}

/* ---- classes ---------------------------------------------------------------------------------- */

Class FLDefineSubclass(Class superclass, const char *name) {
  Class existing = objc_lookUpClass(name);
  if (existing) return existing;
  Class cls = objc_allocateClassPair(superclass, name, 0);
  if (!cls) return Nil;
  objc_registerClassPair(cls);
  return cls;
}
