// menu.h — the Settings icon's shortcut list and the display form of configured titles.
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
