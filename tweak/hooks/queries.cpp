// queries.cpp — the runtime's lookup of a selector and the system version.
#include "queries.h"

bool answers(Class cls, SEL sel) { return cls && class_getInstanceMethod(cls, sel) != nullptr; }

bool answers(id obj, const char* selector) { return obj && answers(object_getClass(obj), sel_registerName(selector)); }

Ref<NSString> systemVersion() {
  StrongId device = send<"currentDevice", StrongId>(objc_getClass("UIDevice"));
  return send<"systemVersion", Ref<NSString>>(device);
}
