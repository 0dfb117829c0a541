/* stdio.h — the part of Darwin's C library header that libc++'s headers name. */
#ifndef FERNLOOP_DARWIN_STDIO_H
#define FERNLOOP_DARWIN_STDIO_H

#include <stddef.h>

#define EOF (-1)

#ifdef __cplusplus
extern "C" {
#endif

/* Declared so that std::remove, the algorithm, and ::remove, the file operation, stay apart. */
int remove(const char* path);

#ifdef __cplusplus
}
#endif

#endif
