/* errno.h — Darwin's per-thread error number, which libc++'s headers name. */
#ifndef FERNLOOP_DARWIN_ERRNO_H
#define FERNLOOP_DARWIN_ERRNO_H

#ifdef __cplusplus
extern "C" {
#endif

int* __error(void);
#define errno (*__error())

#ifdef __cplusplus
}
#endif

#endif
