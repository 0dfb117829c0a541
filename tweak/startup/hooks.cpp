// hooks.cpp — the installation of the hook table.
#include "hooks.h"

#include <cstring>

void installRows(Routine routine, Generation generation) {
  // Consecutive rows of one class share one lookup.
  const char* lastName = nullptr;
  Class cls = nullptr;
  for (auto group : kHookRowGroups)
    for (const HookRow& row : group()) {
      if (row.routine != routine || row.generation != generation) continue;
      if (!lastName || std::strcmp(lastName, row.className) != 0) {
        cls = objc_getClass(row.className);
        lastName = row.className;
      }
      Class target = row.side == Side::ClassObject ? object_getClass(classObject(cls)) : cls;
      row.install(target, sel_registerName(row.selector));
    }
}
