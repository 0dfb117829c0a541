// table.cpp — the installation of the hook table, the running generation, and what became of
// each row.
#include "table.h"

#include "queries.h"

FernLoopHookOutcome fernLoopHookOutcomes[kMaxHookOutcomes];
size_t fernLoopHookOutcomeCount = 0;

namespace {

bool sameName(const char* a, const char* b) {
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

void record(const HookRow& row, const char* outcome) {
  if (fernLoopHookOutcomeCount == kMaxHookOutcomes) return;
  fernLoopHookOutcomes[fernLoopHookOutcomeCount++] = {row.className, row.side == Side::ClassObject ? '+' : '-',
                                                      row.selector, outcome};
}

// Why the row cannot go in on this platform, or nullptr when it can. A hooking library is never
// handed a class or a selector the running version lacks: some log a warning, some return, one
// calls abort() and takes the process down with it.
const char* obstacle(const HookRow& row, Class cls, Class target, SEL sel) {
  if (!cls) return "skipped: no such class";
  bool answered = answers(target, sel);
  if (row.adds) return answered ? "skipped: the class answers it already" : nullptr;
  return answered ? nullptr : "skipped: the class does not answer it";
}

}  // namespace

Generation runningGeneration() {
  return ns::floatValue(systemVersion()) >= 13.0f ? Generation::Modern : Generation::Legacy;
}

void installRows(Routine routine, Generation generation) {
  // Consecutive rows of one class share one lookup.
  const char* lastName = nullptr;
  Class cls = nullptr;
  for (auto group : kHookRowGroups)
    for (const HookRow& row : group()) {
      if (row.routine != routine || row.generation != generation) continue;
      if (!lastName || !sameName(lastName, row.className)) {
        cls = objc_getClass(row.className);
        lastName = row.className;
      }
      Class target = !cls ? nullptr : row.side == Side::ClassObject ? object_getClass(classObject(cls)) : cls;
      SEL sel = sel_registerName(row.selector);
      if (const char* why = obstacle(row, cls, target, sel)) {
        record(row, why);
        continue;
      }
      row.install(target, sel);
      record(row, "live");
    }
}
