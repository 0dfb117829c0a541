/* Preferences.m — the Settings app's classes and their host controls. */
#import "PreferencesControls.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <objc/runtime.h>

static FLLaunchAction gLaunchAction;
static void *gLaunchContext;
static id gTopLevelController, gRootController;

static void assign(id *slot, id value) {
  [value retain];
  [*slot release];
  *slot = value;
}

@implementation PSSpecifier
- (NSString *)identifier {
  return _identifier;
}
- (NSString *)name {
  return _name;
}
- (void)dealloc {
  [_identifier release];
  [_name release];
  [_userInfo release];
  [super dealloc];
}
@end

PSSpecifier *FLSpecifierCreate(NSString *identifier, NSString *name) {
  PSSpecifier *specifier = [[PSSpecifier alloc] init];
  specifier->_identifier = [identifier copy];
  specifier->_name = [name copy];
  return specifier;
}
id FLSpecifierUserInfo(PSSpecifier *specifier) {
  return specifier ? specifier->_userInfo : nil;
}
void FLSpecifierSetUserInfo(PSSpecifier *specifier, id userInfo) {
  if (specifier) assign(&specifier->_userInfo, userInfo);
}

@implementation PSTableCell
- (PSSpecifier *)specifier {
  return _specifier;
}
- (void)dealloc {
  [_specifier release];
  [super dealloc];
}
@end

PSTableCell *FLTableCellCreate(PSSpecifier *specifier) {
  PSTableCell *cell = [[PSTableCell alloc] init];
  cell->_specifier = [specifier retain];
  return cell;
}

@implementation PSListController
/* The page's own specifier, the one its row was made of (PSViewController's, on every version);
   nil for the root list. */
- (PSSpecifier *)specifier {
  return _specifier;
}
- (id)init {
  if ((self = [super init])) _listTable = [[UITableView alloc] init];
  return self;
}
- (void)dealloc {
  [_listTable release];
  [_search release];
  [_specifier release];
  [super dealloc];
}
@end

/* ---- `_table` on a class that already exists --------------------------------------------------

   GCC's runtime adds instance variables only to a class under construction, and the class that
   holds `_table` is the host's to choose after the fact: on PSListController itself (compiled
   here) or on a subclass the host made. Every list controller already stores its table at one
   offset (_listTable), so declaring `_table` needs no new storage, only a name in the class's
   list of instance variables pointing at that offset. The runtime keeps no public way to append
   to that list; its layout (GCC's Objective-C ABI, unchanged since the NeXT runtime) is written
   out below and checked against what the runtime reports before it is touched. */

struct ABIIvar {
  const char *name;
  const char *type;
  int offset;
};
struct ABIIvarList {
  int count;
  struct ABIIvar list[1];
};
struct ABIClass {
  void *isa;
  void *superclass;
  const char *name;
  long version;
  unsigned long info;
  long instanceSize;
  struct ABIIvarList *ivars;
};

/* Whether `cls` is laid out as the structures above say: its name and size where the runtime
   finds them, and its own first instance variable, if any, at the head of its list. */
static BOOL layoutMatches(Class cls) {
  struct ABIClass *c = (struct ABIClass *)(void *)cls;
  if (c->name != class_getName(cls) || c->instanceSize != (long)class_getInstanceSize(cls)) return NO;
  unsigned int count = 0;
  Ivar *own = class_copyIvarList(cls, &count);
  BOOL matches = count == 0 ? YES : (c->ivars && c->ivars->count == (int)count && (void *)own[0] == (void *)&c->ivars->list[0]);
  free(own);
  return matches;
}

bool FLListControllerDeclareTable(Class cls) {
  Class base = [PSListController class];
  BOOL isList = NO;
  for (Class k = cls; k; k = class_getSuperclass(k))
    if (k == base) isList = YES;
  if (!isList) return NO;

  struct ABIClass *c = (struct ABIClass *)(void *)cls;
  if (c->ivars)
    for (int i = 0; i < c->ivars->count; ++i)
      if (strcmp(c->ivars->list[i].name, "_table") == 0) return YES;  /* declared already */
  if (!layoutMatches(cls) || !layoutMatches(base)) {
    fprintf(stderr, "Preferences: the Objective-C runtime's class layout is not GCC's; _table not declared\n");
    abort();
  }

  int old = c->ivars ? c->ivars->count : 0;
  /* Kept for the process's lifetime, as the class is. */
  struct ABIIvarList *list = malloc(sizeof(struct ABIIvarList) + (size_t)old * sizeof(struct ABIIvar));
  list->count = old + 1;
  if (old) memcpy(list->list, c->ivars->list, (size_t)old * sizeof(struct ABIIvar));
  list->list[old].name = "_table";
  list->list[old].type = "@";
  list->list[old].offset = (int)ivar_getOffset(class_getInstanceVariable(base, "_listTable"));
  c->ivars = list;  /* the old list is left as it was: it may be the compiler's */
  return YES;
}

static id spotlightSearchController(id self, SEL _cmd) {
  (void)_cmd;
  return ((PSListController *)self)->_search;
}

void FLListControllerOfferSearchController(Class cls) {
  SEL sel = sel_registerName("spotlightSearchController");
  if (!class_addMethod(cls, sel, (IMP)spotlightSearchController, "@@:"))
    class_replaceMethod(cls, sel, (IMP)spotlightSearchController, "@@:");
}

UITableView *FLListControllerTable(PSListController *list) {
  return list ? list->_listTable : nil;
}
void FLListControllerSetTable(PSListController *list, UITableView *table) {
  if (list) assign((id *)&list->_listTable, table);
}
UISearchController *FLListControllerSearchController(PSListController *list) {
  return list ? list->_search : nil;
}
void FLListControllerSetSearchController(PSListController *list, UISearchController *search) {
  if (list) assign((id *)&list->_search, search);
}
PSSpecifier *FLListControllerSpecifier(PSListController *list) {
  return list ? list->_specifier : nil;
}
void FLListControllerSetSpecifier(PSListController *list, PSSpecifier *specifier) {
  if (list) assign((id *)&list->_specifier, specifier);
}
void FLListControllerAddRow(PSListController *list, PSSpecifier *specifier) {
  if (!list || !list->_listTable) return;
  PSTableCell *cell = FLTableCellCreate(specifier);
  [list->_listTable->_cells addObject:cell];
  [cell release];
}

@implementation FLDevicePSURLManager
+ (id)fl_sharedManager {
  static id shared;
  if (!shared) shared = [[self alloc] init]; /* lives as long as the process */
  return shared;
}
- (id)fl_topLevelController {
  return gTopLevelController;
}
@end

@implementation PSUIPrefsRootController
- (id)fl_rootListController {
  return gTopLevelController;
}
@end

void FLURLManagerSetTopLevelController(id controller) {
  assign(&gTopLevelController, controller);
}
void FLAppControllerSetRootController(id controller) {
  assign(&gRootController, controller);
}

@implementation PreferencesAppController
- (BOOL)application:(id)application didFinishLaunchingWithOptions:(NSDictionary *)options {
  (void)options;
  return gLaunchAction ? (gLaunchAction(application, gLaunchContext) ? YES : NO) : YES;
}
- (id)fl_rootController {
  return gRootController;
}
@end

void FLAppControllerSetLaunchAction(FLLaunchAction action, void *context) {
  gLaunchAction = action;
  gLaunchContext = context;
}
