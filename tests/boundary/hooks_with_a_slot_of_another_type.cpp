// hooks_with_a_slot_of_another_type.cpp — a hook row whose slot does not hold what its
// replacement is: must not compile.
#include "startup/hooks.h"

namespace {
void setTitle(id, SEL, id) {}
SavedImplementation<void (*)(id, SEL, id, id)> slot;
}  // namespace

const HookRow row = hook<"setTitle:", setTitle, &slot>("View", Side::Instances, Routine::SpringBoard, Generation::Any);
