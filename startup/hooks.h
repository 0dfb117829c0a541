// hooks.h — the hook table: every platform method the library replaces or adds, in
// installation order. Owning components supply replacements; start-up installs the rows.
#pragma once

#include "platform/objc.h"

#include <cstdint>

enum class Routine : uint8_t { SpringBoard, PathFinder, SettingsActions };
enum class Generation : uint8_t { Modern, Legacy, Any };  // Modern: iOS 13 or later; Legacy: before 13
enum class Side : uint8_t { Instances, ClassObject };

struct HookRow {
  const char* className;
  const char* selector;
  Side side;
  Routine routine;
  Generation generation;
  const char* addedTypes;  // non-null for an added method: its type encoding
  IMP replacement;         // supplied by the owning component; a row without one is passed over
  IMP* slot;               // the saved implementation, for hooks
};

// Supplies the replacement of the row named by class, side and selector. `slot` receives the
// implementation in force before the hook (nullptr for an added method). Each component calls
// this from its supply function.
void supplyRow(const char* className, Side side, const char* selector, IMP replacement, IMP* slot);

template <class F>
void supplyHook(const char* className, Side side, const char* selector, F replacement, F* slot) {
  supplyRow(className, side, selector, reinterpret_cast<IMP>(replacement), reinterpret_cast<IMP*>(slot));
}

// Installs, in row order, the supplied rows of one routine and generation.
void installRows(Routine routine, Generation generation);

// The supply functions of the components; the first installation calls each once.
void supplyMenuHooks();
void supplyActionHooks();
void supplySettingsHooks();

// The supplied final step of initSettingsActions; passed over while absent.
extern void (*settingsStartupStep)();
