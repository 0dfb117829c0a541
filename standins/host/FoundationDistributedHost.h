/* FoundationDistributedHost.h — what a host program (a test, a device program) asks of the
   distributed notification center beyond Foundation's own interface. Main thread only. C
   linkage. */
#ifndef FL_FOUNDATION_DISTRIBUTED_HOST_H
#define FL_FOUNDATION_DISTRIBUTED_HOST_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registrations in force, in this process, for the distributed notification `name`
   (registrations for every name not counted). */
size_t FLDistributedObserverCount(const char *name);

#ifdef __cplusplus
}
#endif

#endif
