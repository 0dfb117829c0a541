/* SpringBoard.m — SpringBoard's shortcut classes, the context-menu views and their host controls. */
#import "SpringBoardControls.h"

#include <objc/runtime.h>

#include "fl_blocks.h"

static FLShortcutActivationHandler gActivation;
static void *gActivationContext;

static void assignCopy(id *slot, id value) {
  id copy = [value copy];
  [*slot release];
  *slot = copy;
}

static void assignRetained(id *slot, id value) {
  [value retain];
  [*slot release];
  *slot = value;
}

static void activate(id item, NSString *bundleIdentifier) {
  if (!gActivation || !item || ![item isKindOfClass:[SBSApplicationShortcutItem class]]) return;
  if (bundleIdentifier && ![bundleIdentifier isKindOfClass:[NSString class]]) bundleIdentifier = nil;
  [item retain];
  gActivation(item, bundleIdentifier, gActivationContext);
  [item release];
}

void FLSpringBoardSetActivationHandler(FLShortcutActivationHandler handler, void *context) {
  gActivation = handler;
  gActivationContext = context;
}

@implementation SBSApplicationShortcutItem
- (NSString *)localizedTitle {
  return _localizedTitle;
}
- (void)setLocalizedTitle:(NSString *)title {
  assignCopy(&_localizedTitle, title);
}
- (NSString *)localizedSubtitle {
  return _localizedSubtitle;
}
- (void)setLocalizedSubtitle:(NSString *)subtitle {
  assignCopy(&_localizedSubtitle, subtitle);
}
- (NSString *)type {
  return _type;
}
- (void)setType:(NSString *)type {
  assignCopy(&_type, type);
}
- (NSString *)bundleIdentifierToLaunch {
  return _bundleIdentifierToLaunch;
}
- (void)setBundleIdentifierToLaunch:(NSString *)bundleIdentifier {
  assignCopy(&_bundleIdentifierToLaunch, bundleIdentifier);
}
- (id)icon {
  return _icon;
}
- (void)setIcon:(id)icon {
  assignRetained(&_icon, icon);
}
- (NSDictionary *)userInfo {
  return _userInfo;
}
- (void)setUserInfo:(NSDictionary *)userInfo {
  assignCopy(&_userInfo, userInfo);
}
- (void)dealloc {
  [_localizedTitle release];
  [_localizedSubtitle release];
  [_type release];
  [_bundleIdentifierToLaunch release];
  [_icon release];
  [_userInfo release];
  [super dealloc];
}
@end

@implementation SBSApplicationShortcutIcon
@end

@implementation FLDeviceSBSApplicationShortcutSystemPrivateIcon
- (id)fl_initWithSystemImageName:(NSString *)name {
  if ((self = [super init])) _systemImageName = [name copy];
  return self;
}
- (NSString *)fl_systemImageName {
  return _systemImageName;
}
- (void)dealloc {
  [_systemImageName release];
  [super dealloc];
}
@end

NSString *FLShortcutIconSystemImageName(id icon) {
  if (![icon isKindOfClass:[FLDeviceSBSApplicationShortcutSystemPrivateIcon class]]) return nil;
  return ((FLDeviceSBSApplicationShortcutSystemPrivateIcon *)icon)->_systemImageName;
}

SBSApplicationShortcutItem *FLShortcutItemCreate(NSString *title, NSString *type, NSString *bundleIdentifierToLaunch) {
  SBSApplicationShortcutItem *item = [[SBSApplicationShortcutItem alloc] init];
  item->_localizedTitle = [title copy];
  item->_type = [type copy];
  item->_bundleIdentifierToLaunch = [bundleIdentifierToLaunch copy];
  return item;
}

@implementation SBIconView
- (NSArray *)fl_applicationShortcutItems {
  ++_shortcutQueries;
  return _stockItems;
}
+ (void)fl_activateShortcut:(SBSApplicationShortcutItem *)item
       withBundleIdentifier:(NSString *)bundleIdentifier
                forIconView:(SBIconView *)iconView {
  (void)iconView;
  activate(item, bundleIdentifier);
}
- (void)dealloc {
  [_bundleIdentifier release];
  [_stockItems release];
  [super dealloc];
}
@end

static id iconViewBundleIdentifier(id self, SEL _cmd) {
  (void)_cmd;
  return ((SBIconView *)self)->_bundleIdentifier;
}

static void offer(Class cls, const char *selector) {
  if (!cls) return;
  SEL sel = sel_registerName(selector);
  if (!class_addMethod(cls, sel, (IMP)iconViewBundleIdentifier, "@@:"))
    class_replaceMethod(cls, sel, (IMP)iconViewBundleIdentifier, "@@:");
}

void FLIconViewClassOfferBundleIdentifier(Class cls) {
  offer(cls, "applicationBundleIdentifier");
}
void FLIconViewClassOfferBundleIdentifierForShortcuts(Class cls) {
  offer(cls, "applicationBundleIdentifierForShortcuts");
}

@implementation FLDeviceSBUIAppIconForceTouchControllerDataProvider
- (NSString *)fl_applicationBundleIdentifier {
  return _bundleIdentifier;
}
- (NSArray *)fl_applicationShortcutItems {
  ++_shortcutQueries;
  return _stockItems;
}
- (void)dealloc {
  [_bundleIdentifier release];
  [_stockItems release];
  [super dealloc];
}
@end

/* The two kinds of shortcut source keep the same state; these find it in either. */
static NSString **bundleSlot(id source) {
  if ([source isKindOfClass:[SBIconView class]]) return &((SBIconView *)source)->_bundleIdentifier;
  if ([source isKindOfClass:[FLDeviceSBUIAppIconForceTouchControllerDataProvider class]])
    return &((FLDeviceSBUIAppIconForceTouchControllerDataProvider *)source)->_bundleIdentifier;
  return NULL;
}
static NSArray **stockSlot(id source) {
  if ([source isKindOfClass:[SBIconView class]]) return &((SBIconView *)source)->_stockItems;
  if ([source isKindOfClass:[FLDeviceSBUIAppIconForceTouchControllerDataProvider class]])
    return &((FLDeviceSBUIAppIconForceTouchControllerDataProvider *)source)->_stockItems;
  return NULL;
}

void FLShortcutSourceSetBundleIdentifier(id source, NSString *bundleIdentifier) {
  NSString **slot = bundleSlot(source);
  if (slot) assignCopy((id *)slot, bundleIdentifier);
}
NSString *FLShortcutSourceBundleIdentifier(id source) {
  NSString **slot = bundleSlot(source);
  return slot ? *slot : nil;
}
void FLShortcutSourceSetStockItems(id source, NSArray *items) {
  NSArray **slot = stockSlot(source);
  if (slot) assignRetained((id *)slot, items);
}
NSArray *FLShortcutSourceStockItems(id source) {
  NSArray **slot = stockSlot(source);
  return slot ? *slot : nil;
}
long FLShortcutSourceQueries(id source) {
  if ([source isKindOfClass:[SBIconView class]]) return ((SBIconView *)source)->_shortcutQueries;
  if ([source isKindOfClass:[FLDeviceSBUIAppIconForceTouchControllerDataProvider class]])
    return ((FLDeviceSBUIAppIconForceTouchControllerDataProvider *)source)->_shortcutQueries;
  return 0;
}

@implementation FLDeviceSBUIAppIconForceTouchController
- (void)fl_appIconForceTouchShortcutViewController:(id)viewController
                   activateApplicationShortcutItem:(SBSApplicationShortcutItem *)item {
  (void)viewController;
  NSString *bundle = _bundleIdentifier;
  if (!bundle && [item isKindOfClass:[SBSApplicationShortcutItem class]]) bundle = item->_bundleIdentifierToLaunch;
  activate(item, bundle);
}
- (void)dealloc {
  [_bundleIdentifier release];
  [super dealloc];
}
@end

void FLForceTouchControllerSetBundleIdentifier(FLDeviceSBUIAppIconForceTouchController *controller, NSString *bundleIdentifier) {
  if (controller) assignCopy(&controller->_bundleIdentifier, bundleIdentifier);
}

@implementation SBUIAction
- (id)fl_initWithTitle:(NSString *)title subtitle:(NSString *)subtitle image:(id)image badgeView:(id)badgeView handler:(id)handler {
  if ((self = [super init])) {
    _title = [title copy];
    _subtitle = [subtitle copy];
    _image = [image retain];
    _badgeView = [badgeView retain];
    _handler = FLBlockCopy(handler);
  }
  return self;
}
- (NSString *)title {
  return _title;
}
- (void)dealloc {
  [_title release];
  [_subtitle release];
  [_image release];
  [_badgeView release];
  FLBlockRelease(_handler);
  [super dealloc];
}
@end

NSString *FLUIActionSubtitle(SBUIAction *action) {
  return action ? action->_subtitle : nil;
}
id FLUIActionImage(SBUIAction *action) {
  return action ? action->_image : nil;
}
id FLUIActionBadgeView(SBUIAction *action) {
  return action ? action->_badgeView : nil;
}
id FLUIActionHandler(SBUIAction *action) {
  return action ? action->_handler : nil;
}

@implementation FLDevice_UIContextMenuActionView
- (id)fl_initWithTitle:(NSString *)title subtitle:(NSString *)subtitle image:(id)image {
  if ((self = [super init])) {
    _title = [title copy];
    _subtitle = [subtitle copy];
    _image = [image retain];
  }
  return self;
}
- (void)fl_setTitle:(NSString *)title {
  assignCopy(&_title, title);
}
- (void)dealloc {
  [_title release];
  [_subtitle release];
  [_image release];
  [super dealloc];
}
@end

NSString *FLContextMenuActionViewSubtitle(FLDevice_UIContextMenuActionView *view) {
  return view ? view->_subtitle : nil;
}
id FLContextMenuActionViewImage(FLDevice_UIContextMenuActionView *view) {
  return view ? view->_image : nil;
}

@implementation FLDevice_UIContextMenuCellContentView
- (void)fl_setTitle:(NSString *)title {
  assignCopy(&_title, title);
}
- (void)fl_setAttributedTitle:(NSAttributedString *)title {
  assignCopy(&_title, [title isKindOfClass:[NSAttributedString class]] ? [title string] : nil);
}
- (void)dealloc {
  [_title release];
  [super dealloc];
}
@end

NSString *FLContextMenuViewTitle(id view) {
  if ([view isKindOfClass:[FLDevice_UIContextMenuActionView class]]) return ((FLDevice_UIContextMenuActionView *)view)->_title;
  if ([view isKindOfClass:[FLDevice_UIContextMenuCellContentView class]])
    return ((FLDevice_UIContextMenuCellContentView *)view)->_title;
  return nil;
}
