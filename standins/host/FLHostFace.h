/* FLHostFace.h — the types every host control is spelt in, one declaration for Objective-C and
   C++ alike. Each host header of this folder is plain C over them, compiled as it stands by
   the stand-ins' Objective-C (which defines the functions) and by the hosts' C++ (which calls
   them), so a definition that strays from its declaration does not compile.

   FL_OBJECT(T) is an object of the class T: `T *` in Objective-C, where the stand-ins'
   definitions are checked against it (each header then imports its library's classes), and
   `id` in C++, the same pointer to the caller.
   Truth values are C's bool, which is C++'s: one byte, 0 or 1 (never GCC's BOOL, an unsigned
   char that C++ hosts would read as another type). CGPoint is {double x, y}: the platform
   interface's in C++ (so a C++ host compiles against platform/), UIKit.h's in Objective-C. */
#ifndef FL_HOST_FACE_H
#define FL_HOST_FACE_H

#include <stddef.h>

#if defined(__OBJC__)
#include <stdbool.h>
#include <objc/objc.h>
#define FL_OBJECT(T) T *
#elif defined(__cplusplus)
#include <runtime.h>
#define FL_OBJECT(T) id
#else
#error "the host face is for Objective-C and C++"
#endif

#endif
