// hooks_with_the_wrong_arity.cpp — a hook row whose selector takes more arguments than its
// replacement: must not compile.
#include "hooks/table.h"

namespace {
struct Title : HookPoint<Title, void(id, SEL, id)> {
  static void replacement(id, SEL, id) {}
};
}  // namespace

const HookRow row = hook<"setTitle:subtitle:", Title>("View", Side::Instances, Routine::SpringBoard, Generation::Any);
