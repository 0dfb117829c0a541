/* stdlib.h — the part of Darwin's C library header that libc++ and FernLoop use. */
#ifndef FERNLOOP_DARWIN_STDLIB_H
#define FERNLOOP_DARWIN_STDLIB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct { long quot, rem; } ldiv_t;
typedef struct { long long quot, rem; } lldiv_t;

void free(void* ptr);
/* What libc++ calls where, built without exceptions, it would have thrown. */
void abort(void) __attribute__((__noreturn__));
/* Named by libc++'s aligned allocation helper, which FernLoop's code does not call. */
void* aligned_alloc(size_t alignment, size_t size) __attribute__((__availability__(ios, introduced = 13.0)));
ldiv_t ldiv(long numerator, long denominator);
lldiv_t lldiv(long long numerator, long long denominator);

#ifdef __cplusplus
}
#endif

#endif
