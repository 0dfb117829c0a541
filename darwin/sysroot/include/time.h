/* time.h — the part of Darwin's C library header that libc++'s clocks and threads use. */
#ifndef FERNLOOP_DARWIN_TIME_H
#define FERNLOOP_DARWIN_TIME_H

#include <stddef.h>

typedef long time_t;

struct timespec {
  time_t tv_sec;
  long tv_nsec;
};

#ifdef __cplusplus
extern "C" {
#endif

int nanosleep(const struct timespec* request, struct timespec* remaining);

#ifdef __cplusplus
}
#endif

#endif
