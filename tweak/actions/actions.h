// actions.h — what choosing one of the configured items does in SpringBoard.
#pragma once

#include <foundation.h>

// "prefs:root=A[&path=B[/C]]" from the title's first three "/"-separated components,
// percent-encoded as a URL fragment is (UTF-8, upper-case hex, "%" always encoded). nil for a
// title that is not valid UTF-16 (a lone surrogate), which names no page.
Ref<NSString> buildSettingsURL(const NSString* title);

// Opens the Settings page the title names, through -[UIApplication _openURL:].
void openSettingsPage(const NSString* title);

// Starts the command of the item's item string (its title, or the item string an item drawn
// with a label keeps), sends its request to the Settings app, or opens its page. A
// command word starts what the jailbreak present supports, looked at when it is chosen; where
// nothing can start, or the start fails, one line goes to the system log saying why, and
// SpringBoard goes on.
void performItemAction(id item);
