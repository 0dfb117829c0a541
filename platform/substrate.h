// substrate.h — the code-injection platform's hooking operation.
#pragma once

#include "runtime.h"

// Replaces `sel` on `cls` (a metaclass for class methods) with `imp`, writing the
// implementation in force before into *result before the replacement can run. A Nil class, or
// a selector neither the class nor a superclass implements, does nothing and leaves *result
// alone. A selector the class only inherits gets an override on this class whose saved
// implementation is the superclass's; the superclass is untouched.
extern "C" FL_API void MSHookMessageEx(Class cls, SEL sel, IMP imp, IMP* result);

// MSHookMessageEx with `replacement` signed as the platform takes an IMP, saving into `saved`.
template <class F>
void hookMessage(Class cls, SEL sel, F replacement, SavedImplementation<F>* saved) {
  MSHookMessageEx(cls, sel, signForPlatform(reinterpret_cast<IMP>(replacement)), saved->slot());
}
