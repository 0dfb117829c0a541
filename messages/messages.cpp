// messages.cpp — the notification names, the two requests and the settings-launch observer.
#include "messages.h"

#include "platform/notify.h"

NSString* goHomeNotificationName() { return NSSTR("fernLoop.goGome"); }
NSString* searchNotificationName() { return NSSTR("fernLoop.search"); }
NSString* settingsLaunchNotificationName() { return NSSTR("fernLoop.settingsAppDidFinishLaunching"); }

void postGoHomeRequest() {
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName(goHomeNotificationName(), nil, nil);
}

void postSearchRequest() {
  NSDistributedNotificationCenter::defaultCenter()->postNotificationName(searchNotificationName(), nil, nil);
}

GlobalRef<objc_object> settingsAppLaunchObserver;

void addSettingsAppLaunchObserverWithBlock(Action action) {
  auto* center = NSDistributedNotificationCenter::defaultCenter();
  // Removal first, so that two observers of ours are never registered at once.
  center->removeObserver(settingsAppLaunchObserver, settingsLaunchNotificationName(), nil);
  NotificationBlock handler = [action = std::move(action)](NSNotification*) {
    if (action) action();
  };
  settingsAppLaunchObserver =
      center->addObserverForName(settingsLaunchNotificationName(), nil, NSOperationQueue::mainQueue(), std::move(handler));
}
