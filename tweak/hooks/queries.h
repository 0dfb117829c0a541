// queries.h — what the running platform is asked before the library acts: whether a class or
// an object answers a selector, and the system's version.
#pragma once

#include <foundation.h>

// Whether instances of `cls` answer `sel`: the class or one of its superclasses implements it.
// Asks the runtime's method lists, so no message is sent and no class is initialised; a class
// object's methods are its metaclass's instance methods. NO for a Nil class.
bool answers(Class cls, SEL sel);
// The same for an object and a selector's name; NO for nil.
bool answers(id obj, const char* selector);

// -[UIDevice systemVersion] of the current device, as the system writes it ("14.4").
Ref<NSString> systemVersion();
