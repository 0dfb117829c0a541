// uses_the_interface.cpp — tweak-side code as it may be written: compiles.
#include <foundation.h>

#include "startup/hooks.h"

namespace {
void setTitle(id self, SEL, id) { (void)self; }
SavedImplementation<void (*)(id, SEL, id)> slot;
constexpr HookRow row = hook<"setTitle:", setTitle, &slot>("View", Side::Instances, Routine::SpringBoard, Generation::Any);
}  // namespace

long probe(id view) {
  send<"setTitle:">(view, NSSTR("x"));
  (void)row;
  return long(ns::length(obj_cast<NSString>(view)));
}
