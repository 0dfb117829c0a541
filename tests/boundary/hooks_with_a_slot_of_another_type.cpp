// hooks_with_a_slot_of_another_type.cpp — a hook row whose slot does not hold what its
// replacement is: must not compile.
#include "hooks/table.h"

namespace {
struct Title : HookPoint<Title, void(id, SEL, id, id)> {
  static void replacement(id, SEL, id) {}
};
}  // namespace

const HookRow row = hook<"setTitle:", Title>("View", Side::Instances, Routine::SpringBoard, Generation::Any);
