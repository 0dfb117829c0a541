/* math.h — the part of Darwin's C library header that libc++'s classification functions use. */
#ifndef FERNLOOP_DARWIN_MATH_H
#define FERNLOOP_DARWIN_MATH_H

#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5

#endif
