// titles.cpp — the menu title replacements: configured titles are drawn in display form.
#include "config/config.h"
#include "menu.h"
#include "startup/hooks.h"

id prettifyMenuTitle(id title, StrongId& holder) {
  // Every entry SpringBoard draws passes here: for anything but a configured item the
  // membership test is the only work, and the lengths of the entries settle most titles.
  if (title && title->isa == NSStringClassPtr &&
      !(itemsListLengthMask >> (static_cast<NSString*>(title)->length() % 64) & 1))
    return title;
  if (!itemsList || !itemsList->containsObject(title)) return title;
  auto* text = static_cast<NSString*>(title);  // equal to an entry, so a string
  Ref<NSString> s(text);
  if (s->containsString(NSSTR("/"))) {
    Ref<NSArray> parts = s->componentsSeparatedByString(NSSTR("/"));
    s = obj_cast<NSString>(parts->objectAtIndex(parts->count() - 1));
  }
  s = s->stringByReplacingOccurrencesOfString(NSSTR("_"), NSSTR(" "));
  holder = s->containsLowercaseLetter() ? s : s->capitalizedString();
  return holder;
}

namespace {

StrongId (*orig__UIContextMenuActionView_initWithTitle_subtitle_image_)(id, SEL, id, id, id);
StrongId hook__UIContextMenuActionView_initWithTitle_subtitle_image_(id self, SEL _cmd, id title, id subtitle, id image) {
  StrongId holder;
  return orig__UIContextMenuActionView_initWithTitle_subtitle_image_(self, _cmd, prettifyMenuTitle(title, holder), subtitle,
                                                                     image);
}

void (*orig__UIContextMenuActionView_setTitle_)(id, SEL, id);
void hook__UIContextMenuActionView_setTitle_(id self, SEL _cmd, id title) {
  StrongId holder;
  orig__UIContextMenuActionView_setTitle_(self, _cmd, prettifyMenuTitle(title, holder));
}

void (*orig__UIContextMenuCellContentView_setTitle_)(id, SEL, id);
void hook__UIContextMenuCellContentView_setTitle_(id self, SEL _cmd, id title) {
  StrongId holder;
  orig__UIContextMenuCellContentView_setTitle_(self, _cmd, prettifyMenuTitle(title, holder));
}

StrongId (*orig_SBUIAction_initWithTitle_subtitle_image_badgeView_handler_)(id, SEL, id, id, id, id, id);
StrongId hook_SBUIAction_initWithTitle_subtitle_image_badgeView_handler_(id self, SEL _cmd, id title, id subtitle,
                                                                       id image, id badgeView, id handler) {
  StrongId holder;
  return orig_SBUIAction_initWithTitle_subtitle_image_badgeView_handler_(self, _cmd, prettifyMenuTitle(title, holder),
                                                                        subtitle, image, badgeView, handler);
}

}  // namespace

void supplyMergeHooks();

void supplyMenuHooks() {
  supplyMergeHooks();
  supplyHook("_UIContextMenuActionView", Side::Instances, "initWithTitle:subtitle:image:",
             hook__UIContextMenuActionView_initWithTitle_subtitle_image_,
             &orig__UIContextMenuActionView_initWithTitle_subtitle_image_);
  supplyHook("_UIContextMenuActionView", Side::Instances, "setTitle:", hook__UIContextMenuActionView_setTitle_,
             &orig__UIContextMenuActionView_setTitle_);
  supplyHook("_UIContextMenuCellContentView", Side::Instances, "setTitle:", hook__UIContextMenuCellContentView_setTitle_,
             &orig__UIContextMenuCellContentView_setTitle_);
  supplyHook("SBUIAction", Side::Instances, "initWithTitle:subtitle:image:badgeView:handler:",
             hook_SBUIAction_initWithTitle_subtitle_image_badgeView_handler_,
             &orig_SBUIAction_initWithTitle_subtitle_image_badgeView_handler_);
}
