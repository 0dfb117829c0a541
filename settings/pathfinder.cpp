// pathfinder.cpp — a long press on a settings row shows the identifier of the page behind it.
#include "config/config.h"
#include "platform/uikit.h"
#include "settings.h"
#include "startup/hooks.h"

GlobalRef<objc_object> longPressGestureRecognizer;

namespace {

void (*orig_PSListController_viewDidAppear_)(id, SEL, BOOL);
void hook_PSListController_viewDidAppear_(id self, SEL _cmd, BOOL animated) {
  orig_PSListController_viewDidAppear_(self, _cmd, animated);
  if (!pathFinderEnabled) return;
  bool found;
  id table = tableOfListController(self, &found);
  if (!found) return;
  // Only the last recognizer made, in any list, counts: a list that appears again after
  // another one did gets a further recognizer.
  Ref<NSArray> attached = send<"gestureRecognizers", Ref<NSArray>>(table);
  if (attached && attached->containsObject(longPressGestureRecognizer)) return;
  StrongId recognizer = send<"initWithTarget:action:", StrongId>(
      send<"alloc", StrongId>(objc_classObject(objc_getClass("UILongPressGestureRecognizer"))), self,
      sel_registerName("fernLoop_handleLongPress:"));
  longPressGestureRecognizer = recognizer;
  send<"setMinimumPressDuration:">(recognizer, 0.3);
  send<"addGestureRecognizer:">(table, recognizer.get());
}

void fernLoop_handleLongPress(id self, SEL, id recognizer) {
  if (!pathFinderEnabled) return;
  if (send<"state", long>(recognizer) != 1) return;
  bool found;
  id table = tableOfListController(self, &found);
  if (!found) return;
  CGPoint point = send<"locationInView:", CGPoint>(recognizer, table);
  StrongId row = send<"indexPathForRowAtPoint:", StrongId>(table, point);
  StrongId cell = send<"cellForRowAtIndexPath:", StrongId>(table, row.get());
  StrongId specifier = send<"specifier", StrongId>(cell);
  Ref<NSString> identifier = send<"identifier", Ref<NSString>>(specifier);
  if (!identifier) return;
  Ref<NSString> message = NSString::stringWithFormat(
      u"%@\n\nThis is the identifier of this page/subpage. Use it in FernLoop to access to this page. If this is a "
      u"subpage, use it like this: PREVIOUS_PAGE_ID/%@",
      {identifier, identifier});
  StrongId alert = send<"alertControllerWithTitle:message:preferredStyle:", StrongId>(
      objc_classObject(objc_getClass("UIAlertController")), NSSTR("FernLoop Path Finder"), message.get(), 1L);
  Class actionClass = objc_getClass("UIAlertAction");
  // The copy button keeps the identifier for as long as it exists.
  Ref<NSBlock> copy = NSBlock::make([identifier](id) {
    send<"setString:">(send<"generalPasteboard", StrongId>(objc_classObject(objc_getClass("UIPasteboard"))),
                       identifier.get());
  });
  send<"addAction:">(alert, send<"actionWithTitle:style:handler:", StrongId>(objc_classObject(actionClass),
                                                                             NSSTR("Copy ID"), 0L, copy.get()).get());
  send<"addAction:">(alert, send<"actionWithTitle:style:handler:", StrongId>(objc_classObject(actionClass), NSSTR("OK"),
                                                                             0L, nil).get());
  send<"presentViewController:animated:completion:">(self, alert.get(), YES, nil);
}

}  // namespace

void supplyNavigatorHooks();

void supplySettingsHooks() {
  supplyHook("PSListController", Side::Instances, "viewDidAppear:", hook_PSListController_viewDidAppear_,
             &orig_PSListController_viewDidAppear_);
  supplyRow("PSListController", Side::Instances, "fernLoop_handleLongPress:", reinterpret_cast<IMP>(fernLoop_handleLongPress),
            nullptr);
  supplyNavigatorHooks();
}
