/* CoreFoundationHost.h — what a host program (a test, a device program) asks of the Darwin
   notify center beyond CoreFoundation's own interface. Main thread only. C linkage. */
#ifndef FL_COREFOUNDATION_HOST_H
#define FL_COREFOUNDATION_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Observers of the Darwin notification `name` registered in this process. */
size_t FLDarwinObserverCount(const char *name);

#ifdef __cplusplus
}
#endif

#endif
