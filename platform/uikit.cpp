// uikit.cpp — the UIKit subset.
#include "uikit.h"

#include <cstdlib>

UIDevice* UIDevice::currentDevice() {
  static UIDevice* device = [] {
    auto* d = new UIDevice();
    d->isa = objc_defineClass("UIDevice", NSObjectClass(), nullptr);
    d->immortal_ = true;
    const char* env = std::getenv("FERNLOOP_SYSTEM_VERSION");
    d->setSystemVersion(env ? env : "14.4");
    return d;
  }();
  return device;
}

void UIDevice::setSystemVersion(std::string_view version) { systemVersion_ = NSString::withUTF8(version); }
