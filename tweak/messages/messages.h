// messages.h — the three name-only notifications between SpringBoard and the Settings app,
// and SpringBoard's one pending observer of the Settings app's launch.
#pragma once

#include <functional>

#include <foundation.h>

#include "hooks/exports.h"

// "fernLoop.goGome" (home request), "fernLoop.search" (search request),
// "fernLoop.settingsAppDidFinishLaunching" (launch notification). The spelling of the first
// is what the peers speak; it stays.
NSString* goHomeNotificationName();
NSString* searchNotificationName();
NSString* settingsLaunchNotificationName();

// An action: a closure without arguments or result, possibly empty.
using Action = std::function<void()>;

// Post the home or search request on the distributed center, object and user info nil.
void postGoHomeRequest();
void postSearchRequest();
// Posts the launch notification the same way.
void postSettingsLaunchNotification();
// Runs `handler` on the main queue at every notification of `name`, from any sender, for the
// life of the process.
void observeNotification(NSString* name, Action handler);

// Sends a home or search request (`post`) to the Settings app now, and makes it the action of
// the app's next launch: a launch announced within kLaunchRequestWindow seconds posts it again,
// once. A later request, or cancelLaunchRequest, takes its place.
void requestNowAndAtNextLaunch(void (*post)());
// An absent action takes the place of a pending request, if one is pending.
void cancelLaunchRequest();
// How long a request waits for the launch it was made for: a cold launch of the Settings app
// on an old phone takes a few seconds, and a launch by hand comes later than this.
constexpr double kLaunchRequestWindow = 10.0;

// The token of the pending settings-launch observer, or nil before the first call below.
FERNLOOP_EXPORT GlobalRef<objc_object> settingsAppLaunchObserver;

// Replaces whatever launch observer is pending with one that runs `block` (a block taking the
// notification; nil still replaces it, and then nothing runs) at every later launch of the
// Settings app. Exported for other libraries in SpringBoard, so it takes a block, as they do.
FERNLOOP_EXPORT void addSettingsAppLaunchObserverWithBlock(id block);
// The same with an action of the library's own.
void addSettingsAppLaunchObserver(Action action);
