// uikit.cpp — the UIKit subset.
#include "uikit.h"

#include <cstdlib>

UIDevice* UIDevice::currentDevice() {
  static UIDevice* device = [] {
    auto* d = new UIDevice();
    d->isa = objc_defineClass("UIDevice", NSObjectClass(), nullptr);
    d->immortal_ = true;
    const char* env = std::getenv("FERNLOOP_SYSTEM_VERSION");
    // The environment is read only once, when the first call builds the device; after that the
    // version changes only through setSystemVersion().
    d->setSystemVersion(env ? env : "14.4");
    return d;
  }();
  return device;
}

void UIDevice::setSystemVersion(std::string_view version) { systemVersion_ = NSString::withUTF8(version); }

namespace {
UIApplication::URLHandler& urlHandler() {
  // Allocated once and never deleted, so the handler stays usable while the process exits.
  static auto* h = new UIApplication::URLHandler();
  return *h;
}
}  // namespace

void UIApplication::setURLHandler(URLHandler handler) { urlHandler() = std::move(handler); }

UIApplication* UIApplication::sharedApplication() {
  static UIApplication* app = [] {
    Class k = objc_defineClass("UIApplication", NSObjectClass(), nullptr);
    // Added to the metaclass, which makes it a class method; the next one goes on the class itself
    // and answers instances.
    addMethod(object_getClass(objc_classObject(k)), "sharedApplication",
              +[](id, SEL) { return StrongId(UIApplication::sharedApplication()); });
    addMethod(k, "_openURL:", +[](id, SEL, id url) -> BOOL {
      auto* u = obj_cast<NSURL>(url);
      // Answers NO when the argument is not an NSURL, when no handler is set, or when the handler
      // declines.
      return u && urlHandler() && urlHandler()(u) ? YES : NO;
    });
    auto* a = new UIApplication();
    a->isa = k;
    a->immortal_ = true;
    return a;
  }();
  return app;
}

// Called for the side effect: building each singleton defines its class, so lookups by name can
// find it afterwards.
void registerUIKitClasses() {
  UIDevice::currentDevice();
  UIApplication::sharedApplication();
}
