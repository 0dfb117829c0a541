// uses_the_interface.cpp — tweak-side code as it may be written: compiles.
#include <foundation.h>

#include "hooks/table.h"

namespace {
struct Title : HookPoint<Title, void(id, SEL, id)> {
  static void replacement(id self, SEL cmd, id title) { original(self, cmd, title); }
};
constexpr HookRow row = hook<"setTitle:", Title>("View", Side::Instances, Routine::SpringBoard, Generation::Any);
}  // namespace

long probe(id view) {
  send<"setTitle:">(view, NSSTR("x"));
  (void)row;
  return long(ns::length(obj_cast<NSString>(view)));
}
