// menu.h — the Settings icon's shortcut list and the display form of configured titles, with
// the replacements the hook table installs for them.
#pragma once

#include <foundation.h>

// The list the menu shows for the Settings icon: with `enabled` NO the stock list itself
// (nil stays nil); otherwise a new list, never nil, holding one new shortcut item per entry of
// itemsList, kept beside, or in place of, the stock items as the flags say.
StrongId mergeShortcutItems(id stock);

// The title to draw. For an entry of itemsList, its display form: the last path component,
// "_" as " ", capitalised when it holds no lower-case letter; `holder` keeps it alive for the
// caller. Any other title (nil included) comes back as the same object, with nothing copied,
// retained or allocated.
id prettifyMenuTitle(id title, StrongId& holder);

// ---- hook points: each replacement calls the implementation saved in its slot ------------------

// -[SBIconView applicationShortcutItems] (iOS 13 and later)
IdResult hook_SBIconView_applicationShortcutItems(id self, SEL _cmd);
extern SavedImplementation<IdResult (*)(id, SEL)> orig_SBIconView_applicationShortcutItems;
// -[SBUIAppIconForceTouchControllerDataProvider applicationShortcutItems] (before iOS 13)
IdResult hook_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems(id self, SEL _cmd);
extern SavedImplementation<IdResult (*)(id, SEL)> orig_SBUIAppIconForceTouchControllerDataProvider_applicationShortcutItems;

// -[_UIContextMenuActionView initWithTitle:subtitle:image:]
IdResult hook_UIContextMenuActionView_initWithTitle_subtitle_image(id self, SEL _cmd, id title, id subtitle, id image);
extern SavedImplementation<IdResult (*)(id, SEL, id, id, id)> orig_UIContextMenuActionView_initWithTitle_subtitle_image;
// -[_UIContextMenuActionView setTitle:]
void hook_UIContextMenuActionView_setTitle(id self, SEL _cmd, id title);
extern SavedImplementation<void (*)(id, SEL, id)> orig_UIContextMenuActionView_setTitle;
// -[_UIContextMenuCellContentView setTitle:]
void hook_UIContextMenuCellContentView_setTitle(id self, SEL _cmd, id title);
extern SavedImplementation<void (*)(id, SEL, id)> orig_UIContextMenuCellContentView_setTitle;
// -[_UIContextMenuCellContentView setAttributedTitle:] (iOS 16 and later draw titles through it)
void hook_UIContextMenuCellContentView_setAttributedTitle(id self, SEL _cmd, id title);
extern SavedImplementation<void (*)(id, SEL, id)> orig_UIContextMenuCellContentView_setAttributedTitle;
// -[SBUIAction initWithTitle:subtitle:image:badgeView:handler:] (before iOS 13)
IdResult hook_SBUIAction_initWithTitle_subtitle_image_badgeView_handler(id self, SEL _cmd, id title, id subtitle,
                                                                        id image, id badgeView, id handler);
extern SavedImplementation<IdResult (*)(id, SEL, id, id, id, id, id)> orig_SBUIAction_initWithTitle_subtitle_image_badgeView_handler;
