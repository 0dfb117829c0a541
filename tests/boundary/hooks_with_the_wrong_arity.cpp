// hooks_with_the_wrong_arity.cpp — a hook row whose selector takes more arguments than its
// replacement: must not compile.
#include "startup/hooks.h"

namespace {
void setTitle(id, SEL, id) {}
void (*slot)(id, SEL, id);
}  // namespace

const HookRow row = hook<"setTitle:subtitle:", setTitle, &slot>("View", Side::Instances, Routine::SpringBoard, Generation::Any);
