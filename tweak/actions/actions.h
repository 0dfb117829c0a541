// actions.h — what choosing one of the configured items does in SpringBoard.
#pragma once

#include <foundation.h>

#include <functional>

// "prefs:root=A[&path=B[/C]]" from the title's first three "/"-separated components,
// percent-encoded as a URL fragment is (UTF-8, upper-case hex, "%" always encoded). nil for a
// title that is not valid UTF-16 (a lone surrogate), which names no page.
Ref<NSString> buildSettingsURL(const NSString* title);

// Opens the Settings page the title names, through -[UIApplication _openURL:].
void openSettingsPage(const NSString* title);

// Starts the command of the item's item string (its title, or the item string an item drawn
// with a label keeps), sends its request to the Settings app, or opens its page, then runs
// `then` (the platform's own activation of the item, which brings up the Settings app). A
// command word starts what the jailbreak present supports, looked at when it is chosen; where
// nothing can start, or the start fails, one line goes to the system log saying why, and
// SpringBoard goes on. While askBeforeRestarting is on, a restart that can start (respring, safe
// mode, ldrestart, userspace reboot) first shows an alert naming what will happen: its button
// starts the command and then runs `then`, Cancel does neither. Where SpringBoard has no window
// to show it in, the command starts at once and the log says so.
void performItemAction(id item, const std::function<void()>& then);
