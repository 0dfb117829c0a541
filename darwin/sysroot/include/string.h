/* string.h — the part of Darwin's C library header that libc++ and FernLoop use. */
#ifndef FERNLOOP_DARWIN_STRING_H
#define FERNLOOP_DARWIN_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int memcmp(const void* a, const void* b, size_t n);
void* memcpy(void* dst, const void* src, size_t n);
int strcmp(const char* a, const char* b);

#ifdef __cplusplus
}
#endif

#endif
