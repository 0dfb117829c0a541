// pathfinder.cpp — a long press on a settings row shows the identifier of the page behind it.
#include <uikit.h>

#include "config/config.h"
#include "settings.h"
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
  Ref<NSString> message = ns::stringWithFormat(
      NSSTR("%@\n\nThis is the identifier of this page/subpage. Use it in FernLoop to access to this page. If this is a "
            "subpage, use it like this: PREVIOUS_PAGE_ID/%@"),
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
