/* sched.h — Darwin's sched_yield, which libc++'s thread support calls. */
#ifndef FERNLOOP_DARWIN_SCHED_H
#define FERNLOOP_DARWIN_SCHED_H

#ifdef __cplusplus
extern "C" {
#endif

int sched_yield(void);

#ifdef __cplusplus
}
#endif

#endif
