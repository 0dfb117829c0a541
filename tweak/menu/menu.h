// menu.h — the Settings icon's shortcut list and the display form of configured titles.
#pragma once

#include <foundation.h>

// The list the menu shows for the Settings icon: with `enabled` NO the stock list itself
// (nil stays nil); otherwise a new list, never nil, holding one new shortcut item per entry of
// itemsList, kept beside, or in place of, the stock items as the flags say. An item's title is
// its entry, or its entry's label (labelOfEntry); an item whose title is not its entry keeps
// the entry in its user information. With showIcons YES each item carries the system image of
// its kind where the platform makes one (setEntryIcon).
StrongId mergeShortcutItems(id stock);

// The item string a shortcut item of ours stands for: the one its user information keeps, else
// its title; nil for an item with neither.
Ref<NSString> itemStringOf(id item);

// The name of the system image (an SF Symbol) of an item string's kind: one per command word
// (compared as the action compares them, in any letter case), the Settings gear for a page.
NSString* systemImageNameOf(const NSString* entry);
// Gives `item` the system image of `entry`'s kind as the platform's shortcut icon, on iOS 13 and
// later where the platform has the icon class and the item takes an icon; elsewhere nothing.
void setEntryIcon(id item, id entry);

// The title to draw. For an entry of itemsList, its display form: the last path component,
// "_" as " ", capitalised when it holds no lower-case letter; `holder` keeps it alive for the
// caller. Any other title (nil included) comes back as the same object, with nothing copied,
// retained or allocated.
// A title that is the label of an entry (isEntryLabel) comes back as it is: the user's own text.
id prettifyMenuTitle(id title, StrongId& holder);
// The display form of any string title, whether or not it is an entry; `holder` keeps it alive.
id displayFormOf(id title, StrongId& holder);
