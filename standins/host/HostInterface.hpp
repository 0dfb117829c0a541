// HostInterface.hpp — what host programs (the device's programs, the tests, the benchmark, the
// fuzz targets) use of the object runtime, Foundation and CoreFoundation beyond the platform
// interface, which holds what the tweak uses and nothing else. C++ over <runtime.h>; the Darwin
// notify center is CoreFoundation's own header, the one its stand-in is built from.
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <cstddef>

#include <runtime.h>

FL_DECLARE_CLASS(NSDictionary, NSObject)

// What hosts look up and observe of GCC's Objective-C runtime and of GNUstep Base, in their own
// words. GCC's BOOL is an unsigned char, not the interface's bool.
extern "C" {
const char* sel_getName(SEL sel);
const char* class_getName(Class cls);
// The class of that name, without the runtime's class-loading hooks; Nil when none has it.
Class objc_lookUpClass(const char* name);
unsigned char class_respondsToSelector(Class cls, SEL sel);
const char* method_getTypeEncoding(Method m);
IMP method_getImplementation(Method m);
ptrdiff_t ivar_getOffset(Ivar ivar);
// The implementation a message to `receiver` runs (GCC's send is this lookup, then the call).
IMP objc_msg_lookup(id receiver, SEL op);
// GNUstep's printer of NSLog's lines (NSObjCRuntime.h): each formatted line goes through it.
extern void (*_NSLog_printf_handler)(id message);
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
