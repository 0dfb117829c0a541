// icons.cpp — the system image of each kind of entry, given to its shortcut item as the
// platform's own icon.
#include "hooks/queries.h"
#include "hooks/table.h"
#include "menu.h"

namespace {

// One SF Symbol per command word, as the action tells the words apart; every other item string
// is a page of Settings, which gets the Settings gear. Each name is of the symbols iOS 13 has.
struct Kind {
  NSString* (*word)();
  NSString* (*symbol)();
};
constexpr Kind kKinds[] = {
    {[] { return NSSTR("respring"); }, [] { return NSSTR("arrow.clockwise"); }},
    {[] { return NSSTR("safe mode"); }, [] { return NSSTR("shield"); }},
    {[] { return NSSTR("uicache"); }, [] { return NSSTR("square.grid.2x2"); }},
    {[] { return NSSTR("ldrestart"); }, [] { return NSSTR("arrow.2.circlepath"); }},
    {[] { return NSSTR("userspace reboot"); }, [] { return NSSTR("power"); }},
    {[] { return NSSTR("home"); }, [] { return NSSTR("house"); }},
    {[] { return NSSTR("search"); }, [] { return NSSTR("magnifyingglass"); }},
};

// SpringBoardServices' icon of a system image, SBSApplicationShortcutSystemPrivateIcon, exists
// from iOS 13 (the system images themselves came with 13); before it no icon is made. Looked up
// at each use until found, as the item class is: the running version never gains it later, and
// the lookup is made only while icons are switched on.
Class iconClass = nullptr;
int generation = -1;  // -1 not asked yet; else whether the system is iOS 13 or later

bool iconsExist() {
  if (generation < 0) generation = runningGeneration() == Generation::Modern ? 1 : 0;
  if (!generation) return false;
  if (!iconClass) {
    Class cls = objc_getClass("SBSApplicationShortcutSystemPrivateIcon");
    if (!answers(cls, sel_registerName("initWithSystemImageName:"))) return false;
    iconClass = cls;
  }
  return true;
}

}  // namespace

NSString* systemImageNameOf(const NSString* entry) {
  Ref<NSString> word = ns::lowercaseString(entry);
  for (const Kind& kind : kKinds)
    if (ns::isEqualToString(word, kind.word())) return kind.symbol();
  return NSSTR("gear");
}

void setEntryIcon(id item, id entry) {
  if (!iconsExist() || !answers(item, "setIcon:")) return;
  StrongId icon = send<"initWithSystemImageName:", StrongId>(send<"alloc", StrongId>(iconClass),
                                                            systemImageNameOf(obj_cast<NSString>(entry)));
  if (icon) send<"setIcon:">(item, icon);
}
