/* wchar.h — the part of Darwin's C library header that libc++'s string headers use. */
#ifndef FERNLOOP_DARWIN_WCHAR_H
#define FERNLOOP_DARWIN_WCHAR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int wint_t;
/* The conversion state, opaque: only its size and alignment are Darwin's. */
typedef union {
  char opaque[128];
  long long align;
} mbstate_t;

#define WEOF ((wint_t)-1)

wchar_t* wcschr(const wchar_t* s, wchar_t c);
wchar_t* wcspbrk(const wchar_t* s, const wchar_t* set);
wchar_t* wcsrchr(const wchar_t* s, wchar_t c);
wchar_t* wcsstr(const wchar_t* s, const wchar_t* part);
wchar_t* wmemchr(const wchar_t* s, wchar_t c, size_t n);

#ifdef __cplusplus
}
#endif

#endif
