// titles.cpp — the menu title replacements: configured titles are drawn in display form.
#include "config/config.h"
#include "menu.h"
#include "hooks/queries.h"
#include "hooks/table.h"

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

namespace {
// A configured title may also be an entry's label, which is drawn as the user wrote it: asked
// only of the few titles that are entries, so every other title costs what it did.
inline bool drawnInDisplayForm(id title) { return isConfiguredItem(title) && !isEntryLabel(title); }
}  // namespace

id prettifyMenuTitle(id title, StrongId& holder) {
  return drawnInDisplayForm(title) ? displayForm(title, holder) : title;
}

id displayFormOf(id title, StrongId& holder) {
  return obj_cast<NSString>(title) ? displayForm(title, holder) : title;
}

namespace {

// Every entry SpringBoard draws passes through these: for anything but a configured item the
// membership test is the only work, and the original is called with the very title (the
// setters, which every redraw calls, make the test before anything else).

// A setter's call of its original with an item's display form, out of line: the frame its
// holder needs is not made for the titles that are no item.
template <class Hook>
[[gnu::noinline]] void setDisplayForm(id self, SEL cmd, id title) {
  StrongId holder;
  Hook::original(self, cmd, displayForm(title, holder));
}

// -[_UIContextMenuActionView initWithTitle:subtitle:image:]
struct ActionViewInit : HookPoint<ActionViewInit, IdResult(id, SEL, id, id, id)> {
  static IdResult replacement(id self, SEL cmd, id title, id subtitle, id image) {
    StrongId holder;
    return original(self, cmd, prettifyMenuTitle(title, holder), subtitle, image);
  }
};

// -[_UIContextMenuActionView setTitle:]
struct ActionViewTitle : HookPoint<ActionViewTitle, void(id, SEL, id)> {
  static void replacement(id self, SEL cmd, id title) {
    if (!drawnInDisplayForm(title)) return original(self, cmd, title);
    setDisplayForm<ActionViewTitle>(self, cmd, title);
  }
};

// -[_UIContextMenuCellContentView setTitle:]
struct CellTitle : HookPoint<CellTitle, void(id, SEL, id)> {
  static void replacement(id self, SEL cmd, id title) {
    if (!drawnInDisplayForm(title)) return original(self, cmd, title);
    setDisplayForm<CellTitle>(self, cmd, title);
  }
};

// -[_UIContextMenuCellContentView setAttributedTitle:] (iOS 16 and later draw titles through it).
// An attributed title is tidied as a plain one: its characters are the title, and the display
// form takes the attributes of its first character, as replacing the whole text keeps them.
struct CellAttributedTitle : HookPoint<CellAttributedTitle, void(id, SEL, id)> {
  static void replacement(id self, SEL cmd, id title) {
    Ref<NSString> text = answers(title, "string") ? send<"string", Ref<NSString>>(title) : nullptr;
    StrongId holder;
    id display = text ? prettifyMenuTitle(asId(text.get()), holder) : nil;
    if (!display || display == asId(text.get())) {
      original(self, cmd, title);
      return;
    }
    StrongId tidied = send<"mutableCopy", StrongId>(title);
    send<"replaceCharactersInRange:withString:">(tidied, NSRange{0, ns::length(text)}, display);
    original(self, cmd, tidied);
  }
};

// -[SBUIAction initWithTitle:subtitle:image:badgeView:handler:] (before iOS 13)
struct LegacyActionInit : HookPoint<LegacyActionInit, IdResult(id, SEL, id, id, id, id, id)> {
  static IdResult replacement(id self, SEL cmd, id title, id subtitle, id image, id badgeView, id handler) {
    StrongId holder;
    return original(self, cmd, prettifyMenuTitle(title, holder), subtitle, image, badgeView, handler);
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
    hook<"initWithTitle:subtitle:image:", ActionViewInit>("_UIContextMenuActionView", Instances, SpringBoard, Modern),
    hook<"setTitle:", ActionViewTitle>("_UIContextMenuActionView", Instances, SpringBoard, Modern),
    hook<"setTitle:", CellTitle>("_UIContextMenuCellContentView", Instances, SpringBoard, Modern),
    hook<"setAttributedTitle:", CellAttributedTitle>("_UIContextMenuCellContentView", Instances, SpringBoard, Modern),
    hook<"initWithTitle:subtitle:image:badgeView:handler:", LegacyActionInit>("SBUIAction", Instances, SpringBoard,
                                                                              Legacy),
};
}  // namespace

HookRows menuTitleHookRows() { return kRows; }
