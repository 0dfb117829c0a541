// table.h — the hook table: every platform method the library replaces or adds, in
// installation order, each row naming its replacement and the slot of the saved implementation.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include <substrate.h>

#include "exports.h"

enum class Routine : uint8_t { SpringBoard, PathFinder, SettingsActions };
enum class Generation : uint8_t { Modern, Legacy, Any };  // Modern: iOS 13 or later; Legacy: before 13
enum class Side : uint8_t { Instances, ClassObject };

struct HookRow {
  const char* className;
  Side side;
  const char* selector;
  Routine routine;
  Generation generation;
  // Hooks or adds the row's method on `target` (the class, or its metaclass for a class-side row).
  void (*install)(Class target, SEL sel);
  bool adds = false;  // the row adds a method the class lacks, rather than replacing one
};

// A replacement and the slot of the implementation it replaces, declared together, once. A
// subsystem defines one per replaced method, beside its body and local to its file:
//
//   struct IconShortcutList : HookPoint<IconShortcutList, IdResult(id, SEL)> {
//     static IdResult replacement(id self, SEL cmd) { ... original(self, cmd) ... }
//   };
//
// `original` is the point's own slot (one per `Self`); the replacement is of the type `F`.
template <class Self, class F>
struct HookPoint {
  static inline SavedImplementation<F*> original;
};

namespace hook_detail {

template <class F>
constexpr size_t arityOf = ImpEncoding<F>::arity;

template <auto Replacement, auto Slot>
void hookMethod(Class target, SEL sel) {
  hookMessage(target, sel, Replacement, Slot);
}

template <auto Method, SelectorLiteral S>
void addMethodRow(Class target, SEL sel) {
  class_addMethod(target, sel, signForPlatform(reinterpret_cast<IMP>(Method)), ImpEncoding<decltype(Method)>::value);
}

}  // namespace hook_detail

// A row that replaces `S` with `Point::replacement`, saving the implementation in force before
// in `Point::original`. The replacement is of the type the point's slot holds; the selector
// takes as many arguments as the replacement does after the receiver and the selector.
template <SelectorLiteral S, class Point>
constexpr HookRow hook(const char* className, Side side, Routine routine, Generation generation) {
  using Replacement = decltype(&Point::replacement);
  static_assert(std::is_same_v<decltype(&Point::original), SavedImplementation<Replacement>*>,
                "the slot must hold what the replacement is");
  static_assert(S.arity() == hook_detail::arityOf<Replacement>,
                "the selector takes another number of arguments than the replacement");
  return {className, side, S.text, routine, generation, hook_detail::hookMethod<&Point::replacement, &Point::original>};
}

// A row that adds `S`, which the class lacks, implemented by `Method`, with the type encoding
// `Types`; the encoding must be what the method's C++ type implies.
template <SelectorLiteral S, auto Method, SelectorLiteral Types>
constexpr HookRow added(const char* className, Routine routine, Generation generation) {
  static_assert(S.arity() == hook_detail::arityOf<decltype(Method)>,
                "the selector takes another number of arguments than the method");
  static_assert(std::string_view(Types.text) == std::string_view(ImpEncoding<decltype(Method)>::value),
                "the type encoding is not what the method takes and returns");
  return {className, Side::Instances, S.text, routine, generation, hook_detail::addMethodRow<Method, S>, true};
}

// One subsystem's rows, defined beside their replacements, in installation order.
using HookRows = std::span<const HookRow>;
HookRows menuListHookRows();    // menu/merge.cpp: the lists the menu is built from
HookRows actionHookRows();      // actions/dispatch.cpp: choosing an entry
HookRows menuTitleHookRows();   // menu/titles.cpp: the titles the menu draws
HookRows pathFinderHookRows();  // settings/pathfinder.cpp
HookRows navigatorHookRows();   // settings/navigator.cpp

// The hook table: every subsystem's rows, joined in installation order.
constexpr HookRows (*const kHookRowGroups[])() = {menuListHookRows, actionHookRows, menuTitleHookRows,
                                                   pathFinderHookRows, navigatorHookRows};

// The generation of the running system: Modern from iOS 13 on.
Generation runningGeneration();

// Installs, in table order, the rows of one routine and generation that the running platform
// can take: a replaced method the class answers (itself or by inheritance), an added one it does
// not. Every row it looks at is recorded in fernLoopHookOutcomes, in that order.
void installRows(Routine routine, Generation generation);

// What became of one row in this process: "live", or "skipped: " and why.
struct FernLoopHookOutcome {
  const char* className;
  char side;  // '-' an instance method, '+' a class method
  const char* selector;
  const char* outcome;
};
// Room for the table's rows (a dozen) and a few more. The record lies last in the library's
// zeroed data and is written only where rows are installed: a process the library does not act
// in never touches it, and at this size it keeps the library's writable data on two pages.
inline constexpr size_t kMaxHookOutcomes = 16;
FERNLOOP_EXPORT FernLoopHookOutcome fernLoopHookOutcomes[kMaxHookOutcomes];
FERNLOOP_EXPORT size_t fernLoopHookOutcomeCount;
