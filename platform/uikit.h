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
