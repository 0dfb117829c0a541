// titles.cpp — the menu title replacements: configured titles are drawn in display form.
#include "config/config.h"
#include "menu.h"
#include "startup/hooks.h"

namespace {
// Whether an object is an attributed string's kind: it answers -string.
bool respondsToString(id obj) { return class_getInstanceMethod(object_getClass(obj), sel_registerName("string")); }
}  // namespace

namespace {
// The display form of a title that is an entry of itemsList.
id displayForm(id title, StrongId& holder) {
  Ref<NSString> s(reinterpret_cast<NSString*>(title));  // equal to an entry, so a string
  if (ns::containsString(s, NSSTR("/"))) {
    Ref<NSArray> parts = ns::componentsSeparatedByString(s, NSSTR("/"));
    s = obj_cast<NSString>(ns::objectAtIndex(parts, ns::count(parts) - 1));
  }
  s = ns::stringByReplacingOccurrencesOfString(s, NSSTR("_"), NSSTR(" "));
  if (ns::containsLowercaseLetter(s)) {
    holder = s;
  } else {
    // A platform that cannot capitalise the text (GNUstep answers nil for some) leaves it as it is.
    Ref<NSString> capitalized = ns::capitalizedString(s);
    holder = capitalized ? capitalized : s;
  }
  return holder;
}
}  // namespace

id prettifyMenuTitle(id title, StrongId& holder) {
  return isConfiguredItem(title) ? displayForm(title, holder) : title;
}

// Every entry SpringBoard draws passes through these: for anything but a configured item the
// membership test is the only work, and the original is called with the very title (the
// setters, which every redraw calls, make the test before anything else).
SavedImplementation<IdResult (*)(id, SEL, id, id, id)> orig_UIContextMenuActionView_initWithTitle_subtitle_image;
IdResult hook_UIContextMenuActionView_initWithTitle_subtitle_image(id self, SEL _cmd, id title, id subtitle, id image) {
  StrongId holder;
  return orig_UIContextMenuActionView_initWithTitle_subtitle_image(self, _cmd, prettifyMenuTitle(title, holder),
                                                                   subtitle, image);
}

SavedImplementation<void (*)(id, SEL, id)> orig_UIContextMenuActionView_setTitle;
void hook_UIContextMenuActionView_setTitle(id self, SEL _cmd, id title) {
  if (!isConfiguredItem(title)) return orig_UIContextMenuActionView_setTitle(self, _cmd, title);
  StrongId holder;
  orig_UIContextMenuActionView_setTitle(self, _cmd, displayForm(title, holder));
}

SavedImplementation<void (*)(id, SEL, id)> orig_UIContextMenuCellContentView_setTitle;
void hook_UIContextMenuCellContentView_setTitle(id self, SEL _cmd, id title) {
  if (!isConfiguredItem(title)) return orig_UIContextMenuCellContentView_setTitle(self, _cmd, title);
  StrongId holder;
  orig_UIContextMenuCellContentView_setTitle(self, _cmd, displayForm(title, holder));
}

// An attributed title is tidied as a plain one: its characters are the title, and the display
// form takes the attributes of its first character, as replacing the whole text keeps them.
SavedImplementation<void (*)(id, SEL, id)> orig_UIContextMenuCellContentView_setAttributedTitle;
void hook_UIContextMenuCellContentView_setAttributedTitle(id self, SEL _cmd, id title) {
  Ref<NSString> text = title && respondsToString(title) ? send<"string", Ref<NSString>>(title) : nullptr;
  StrongId holder;
  id display = text ? prettifyMenuTitle(asId(text.get()), holder) : nil;
  if (!display || display == asId(text.get())) {
    orig_UIContextMenuCellContentView_setAttributedTitle(self, _cmd, title);
    return;
  }
  StrongId tidied = send<"mutableCopy", StrongId>(title);
  send<"replaceCharactersInRange:withString:">(tidied, NSRange{0, ns::length(text)}, display);
  orig_UIContextMenuCellContentView_setAttributedTitle(self, _cmd, tidied);
}

SavedImplementation<IdResult (*)(id, SEL, id, id, id, id, id)> orig_SBUIAction_initWithTitle_subtitle_image_badgeView_handler;
IdResult hook_SBUIAction_initWithTitle_subtitle_image_badgeView_handler(id self, SEL _cmd, id title, id subtitle,
                                                                        id image, id badgeView, id handler) {
  StrongId holder;
  return orig_SBUIAction_initWithTitle_subtitle_image_badgeView_handler(self, _cmd, prettifyMenuTitle(title, holder),
                                                                        subtitle, image, badgeView, handler);
}

// ---- hook rows ---------------------------------------------------------------------------------

namespace {
using enum Side;
using enum Routine;
using enum Generation;

// Constant-initialised: a process the library does not act in pays nothing for them.
constexpr HookRow kRows[] = {
    hook<"initWithTitle:subtitle:image:", hook_UIContextMenuActionView_initWithTitle_subtitle_image,
         &orig_UIContextMenuActionView_initWithTitle_subtitle_image>("_UIContextMenuActionView", Instances, SpringBoard,
                                                                     Modern),
    hook<"setTitle:", hook_UIContextMenuActionView_setTitle, &orig_UIContextMenuActionView_setTitle>(
        "_UIContextMenuActionView", Instances, SpringBoard, Modern),
    hook<"setTitle:", hook_UIContextMenuCellContentView_setTitle, &orig_UIContextMenuCellContentView_setTitle>(
        "_UIContextMenuCellContentView", Instances, SpringBoard, Modern),
    hook<"setAttributedTitle:", hook_UIContextMenuCellContentView_setAttributedTitle,
         &orig_UIContextMenuCellContentView_setAttributedTitle>("_UIContextMenuCellContentView", Instances, SpringBoard,
                                                                Modern),
    hook<"initWithTitle:subtitle:image:badgeView:handler:", hook_SBUIAction_initWithTitle_subtitle_image_badgeView_handler,
         &orig_SBUIAction_initWithTitle_subtitle_image_badgeView_handler>("SBUIAction", Instances, SpringBoard, Legacy),
};
}  // namespace

HookRows menuTitleHookRows() { return kRows; }
