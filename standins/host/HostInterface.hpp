// HostInterface.hpp — what host programs (the device's programs, the tests, the benchmark, the
// fuzz targets) use of the object runtime, Foundation and CoreFoundation beyond the platform
// interface, which holds what the tweak uses and nothing else. C++ over <runtime.h>; the Darwin
// notify center is CoreFoundation's own header, the one its stand-in is built from.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>

#include <runtime.h>

FL_DECLARE_CLASS(NSDictionary, NSObject)

extern "C" {
// The runtime's own functions (GCC's on Linux, libobjc's on a phone).
const char* sel_getName(SEL sel);
ptrdiff_t ivar_getOffset(Ivar ivar);
}

// The handle as a T when its class chain says it is one, else an empty handle.
template <class T, class U>
Ref<T> ref_cast(const Ref<U>& r) {
  return Ref<T>(obj_cast<T>(asId(r.get())));
}

// Adds a method with the encoding its C++ type implies (see class_addMethod).
template <class F>
BOOL addMethod(Class cls, const char* sel, F fn) {
  auto p = +fn;
  return class_addMethod(cls, sel_registerName(sel), signForPlatform(reinterpret_cast<IMP>(p)),
                         ImpEncoding<decltype(p)>::value);
}

// A string as CoreFoundation takes it: the same object, toll-free bridged.
inline CFStringRef cfString(const NSString* s) { return reinterpret_cast<CFStringRef>(s); }
