// uikit.h — the UIKit subset: device, application, responders, views and controllers, table
// views, gesture recognizers, alerts, pasteboard, context-menu views.
#pragma once

#include <functional>
#include <string>

#include "foundation.h"

class FL_API UIDevice : public objc_object {
 public:
  static UIDevice* currentDevice();
  // The running system's version ("14.4"); a host sets it (FERNLOOP_SYSTEM_VERSION otherwise).
  Ref<NSString> systemVersion() const { return systemVersion_; }
  void setSystemVersion(std::string_view version);

 private:
  Ref<NSString> systemVersion_;
};

// The application object. -_openURL: hands the URL to the host's URL handler (the device
// routes prefs: URLs to the Settings app; tests record them) and answers whether it was taken.
class FL_API UIApplication : public objc_object {
 public:
  static UIApplication* sharedApplication();
  using URLHandler = std::function<bool(const NSURL* url)>;
  static void setURLHandler(URLHandler handler);
  // The current first responder, for -sendAction:to:from:forEvent: without a target.
  WeakId firstResponder;
};

FL_API void registerUIKitClasses();
