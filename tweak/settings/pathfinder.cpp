// pathfinder.cpp — a long press on a settings row shows the identifier of the page behind it,
// and adds the page's full path to the first empty action.
#include <uikit.h>

#include "config/config.h"
#include "settings.h"
#include "hooks/queries.h"
#include "hooks/table.h"

GlobalRef<objc_object> longPressGestureRecognizer;

namespace {
// How long a press on a row must last before the path finder answers it.
constexpr double kPathFinderPressDuration = 0.3;
// The name our recognizers carry, so a table that has one gets no other.
NSString* recognizerName() { return NSSTR("fernLoop.pathFinder"); }

bool carriesOneOfOurs(const NSArray* recognizers) {
  for (id r : ns::each(recognizers))
    if (ns::isEqualToString(send<"name", Ref<NSString>>(r), recognizerName())) return true;
  return false;
}

// -[PSListController viewDidAppear:]
struct ListAppearance : HookPoint<ListAppearance, void(id, SEL, BOOL)> {
  static void replacement(id self, SEL cmd, BOOL animated) {
    original(self, cmd, animated);
    if (!pathFinderEnabled) return;
    bool found;
    id table = tableOfListController(self, &found);
    if (!found) return;
    // longPressGestureRecognizer is the last recognizer made, in any list. A table that carries
    // it, or any other of ours, gets none: one press must build one alert.
    Ref<NSArray> attached = send<"gestureRecognizers", Ref<NSArray>>(table);
    if (ns::containsObject(attached, longPressGestureRecognizer) || carriesOneOfOurs(attached)) return;
    StrongId recognizer = send<"initWithTarget:action:", StrongId>(
        send<"alloc", StrongId>(objc_getClass("UILongPressGestureRecognizer")), self,
        sel_registerName("fernLoop_handleLongPress:"));
    longPressGestureRecognizer = recognizer;
    send<"setName:">(recognizer, recognizerName());
    send<"setMinimumPressDuration:">(recognizer, kPathFinderPressDuration);
    send<"addGestureRecognizer:">(table, recognizer);
  }
};

// ---- "Add to FernLoop" --------------------------------------------------------------------------

NSString* reloadNotificationName() { return NSSTR("com.tolmaren.fernloop/ReloadPrefs"); }

// The texts "Add to FernLoop" brings are the pane's, in its bundle's languages (PathFinder.strings,
// which names the actions as the pane does); the path finder's own texts stay as they always were.
NSString* paneBundle() { return NSSTR(FERNLOOP_JAILBREAK_ROOT "/Library/PreferenceLoader/Preferences/FernLoop"); }
Ref<NSString> text(NSString* english) { return ns::localizedString(paneBundle(), NSSTR("PathFinder"), english); }

// A page's own identifier: its list controller's specifier's. A controller that answers no
// -specifier (no Preferences page, as a navigation controller nested in the stack) or whose
// specifier has no identifier (the root list) adds nothing.
Ref<NSString> pageIdentifierOf(id controller) {
  if (!answers(controller, "specifier")) return nullptr;
  StrongId specifier = send<"specifier", StrongId>(controller);
  Ref<NSString> identifier = send<"identifier", Ref<NSString>>(specifier);
  if (!identifier || !ns::length(ns::stringByTrimmingWhitespaceAndNewlines(identifier))) return nullptr;
  return identifier;
}

// The item string of the page behind a row of `list`: the identifiers of the pages on the
// navigation stack from the bottom up to `list` itself, then the row's, joined by "/". A list
// that is not on its navigation controller's stack (shown inside another controller) is taken
// as the page above the stack's.
Ref<NSString> fullPathOf(id list, NSString* rowIdentifier) {
  Ref<NSString> path;
  auto append = [&path](NSString* part) {
    path = path ? ns::stringWithFormat(NSSTR("%@/%@"), path, part) : Ref<NSString>(part);
  };
  StrongId navigation = send<"navigationController", StrongId>(list);
  Ref<NSArray> stack = answers(navigation.get(), "viewControllers") ? send<"viewControllers", Ref<NSArray>>(navigation)
                                                                   : Ref<NSArray>();
  bool onStack = false;
  for (id controller : ns::each(stack)) {
    if (Ref<NSString> page = pageIdentifierOf(controller)) append(page);
    if (controller == list) {
      onStack = true;
      break;
    }
  }
  if (!onStack)
    if (Ref<NSString> page = pageIdentifierOf(list)) append(page);
  append(rowIdentifier);
  return path;
}

void present(id presenter, NSString* message) {
  StrongId alert = send<"alertControllerWithTitle:message:preferredStyle:", StrongId>(
      objc_getClass("UIAlertController"), NSSTR("FernLoop Path Finder"), message, UIAlertControllerStyleAlert);
  send<"addAction:">(alert, send<"actionWithTitle:style:handler:", StrongId>(objc_getClass("UIAlertAction"), NSSTR("OK"),
                                                                             UIAlertActionStyleDefault, nil));
  send<"presentViewController:animated:completion:">(presenter, alert, YES, nil);
}

// "Action 1" to "Action 12", as the pane names the slots in the user's language.
Ref<NSString> actionName(int slot) {
  int n = slot + 1;
  // The length is given: the library names no C library, so it has no strlen to ask.
  char digits[2] = {char(n >= 10 ? '0' + n / 10 : '0' + n), char('0' + n % 10)};
  return ns::stringWithFormat(text(NSSTR("Action %@")), ns::string(std::string_view(digits, n >= 10 ? 2 : 1)));
}

// Writes `path` into the first empty slot (absent, no string, or blank after trimming: what the
// item list leaves out) through the preference library, as the pane would, and says where it went.
// A path some slot already holds (as the item list reads it) is not written twice, and with no
// slot empty nothing is written. The slots are read as bound in this process, current as of the
// last reload notification, which every writer of the domain posts.
void addToFernLoop(id presenter, NSString* path) {
  int empty = -1;
  for (int i = 0; i < kItemSlots; ++i) {
    Ref<NSString> entry = itemEntryOf(itemSlot(i).get());
    if (!entry) {
      if (empty < 0) empty = i;
    } else if (ns::isEqualToString(entry, path)) {
      return present(presenter, ns::stringWithFormat(text(NSSTR("%@ already opens this page: nothing was added.")), actionName(i)));
    }
  }
  if (empty < 0)
    return present(presenter, text(NSSTR("All twelve actions are taken: nothing was added. Empty one in FernLoop's settings first.")));
  send<"setObject:forKey:">(asId(pathFinderPreferences.get()), path, itemKey(empty));
  ns::postDarwinNotification(reloadNotificationName());
  present(presenter, ns::stringWithFormat(text(NSSTR("Added as %@")), actionName(empty)));
}

// -[PSListController fernLoop_handleLongPress:], added: the class has no such method.
void handleLongPress(id self, SEL, id recognizer) {
  if (!pathFinderEnabled) return;
  if (send<"state", long>(recognizer) != UIGestureRecognizerStateBegan) return;
  bool found;
  id table = tableOfListController(self, &found);
  if (!found) return;
  CGPoint point = send<"locationInView:", CGPoint>(recognizer, table);
  StrongId row = send<"indexPathForRowAtPoint:", StrongId>(table, point);
  // A press outside every row has no index path, and UIKit's cell lookup takes none.
  if (!row) return;
  StrongId cell = send<"cellForRowAtIndexPath:", StrongId>(table, row);
  StrongId specifier = send<"specifier", StrongId>(cell);
  Ref<NSString> identifier = send<"identifier", Ref<NSString>>(specifier);
  if (!identifier) return;
  // A row with a blank identifier names no page to add.
  Ref<NSString> path = pathFinderOffersAdd && ns::length(ns::stringByTrimmingWhitespaceAndNewlines(identifier))
                           ? fullPathOf(self, identifier)
                           : Ref<NSString>();
  Ref<NSString> message =
      path ? ns::stringWithFormat(
                 text(NSSTR("%@\n\nThis is the identifier of this page/subpage. Its full path, to use in FernLoop: %@")),
                 identifier, path)
           : ns::stringWithFormat(
                 NSSTR("%@\n\nThis is the identifier of this page/subpage. Use it in FernLoop to access to this page. If this "
                       "is a subpage, use it like this: PREVIOUS_PAGE_ID/%@"),
                 identifier, identifier);
  StrongId alert = send<"alertControllerWithTitle:message:preferredStyle:", StrongId>(
      objc_getClass("UIAlertController"), NSSTR("FernLoop Path Finder"), message, UIAlertControllerStyleAlert);
  Class actionClass = objc_getClass("UIAlertAction");
  // The copy button keeps the identifier for as long as it exists.
  StrongId copy = ns::block([identifier](id) {
    StrongId pasteboard = send<"generalPasteboard", StrongId>(objc_getClass("UIPasteboard"));
    send<"setString:">(pasteboard, identifier);
  });
  send<"addAction:">(alert, send<"actionWithTitle:style:handler:", StrongId>(actionClass, NSSTR("Copy ID"),
                                                                             UIAlertActionStyleDefault, copy));
  if (path) {
    // UIKit runs a button's handler once its alert has gone, so the list can present the next.
    // The handler keeps the list until the button goes with its alert.
    StrongId list(self);
    StrongId add = ns::block([list, path](id) { addToFernLoop(list, path); });
    send<"addAction:">(alert, send<"actionWithTitle:style:handler:", StrongId>(actionClass, text(NSSTR("Add to FernLoop")),
                                                                               UIAlertActionStyleDefault, add));
  }
  send<"addAction:">(alert, send<"actionWithTitle:style:handler:", StrongId>(actionClass, NSSTR("OK"),
                                                                             UIAlertActionStyleDefault, nil));
  send<"presentViewController:animated:completion:">(self, alert, YES, nil);
}

// The table holds its recognizers; through the global the kept one would outlive it, its
// target gone. So the global lets it go as the table that carries it goes: the table, not its
// controller, since a controller may be given another table and live on. Not every runtime this
// runs on has zeroing weak references (GCC's has none), so the table's own dealloc is where
// this is learned. The view is compared, never retained: the table is already going.
// -[UITableView dealloc]
struct TableDealloc : HookPoint<TableDealloc, void(id, SEL)> {
  static void replacement(id self, SEL cmd) {
    if (longPressGestureRecognizer && send<"view", id>(longPressGestureRecognizer) == self)
      longPressGestureRecognizer = nullptr;
    original(self, cmd);
  }
};

}  // namespace

// ---- hook rows ---------------------------------------------------------------------------------

namespace {
using enum Side;
using enum Routine;
using enum Generation;

// Constant-initialised: a process the library does not act in pays nothing for them.
constexpr HookRow kRows[] = {
    hook<"viewDidAppear:", ListAppearance>("PSListController", Instances, PathFinder, Any),
    added<"fernLoop_handleLongPress:", handleLongPress, "v@:@">("PSListController", PathFinder, Any),
    hook<"dealloc", TableDealloc>("UITableView", Instances, PathFinder, Any),
};
}  // namespace

HookRows pathFinderHookRows() { return kRows; }
