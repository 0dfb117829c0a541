/* substrate.h — CydiaSubstrate's hooking operation, as the hooking library declares it. */
#ifndef FL_SUBSTRATE_H
#define FL_SUBSTRATE_H

#include <objc/runtime.h>

#ifdef __cplusplus
extern "C" {
#endif
void MSHookMessageEx(Class cls, SEL sel, IMP imp, IMP *result);
#ifdef __cplusplus
}
#endif

#endif
