/* dispatch/dispatch.h — the part of libdispatch's interface the device's classes and the tweak
   use: the main queue, time, and work after a delay or as soon as the loop turns. The queue
   runs on the process's main loop (main_loop.h). */
#ifndef FL_DISPATCH_DISPATCH_H
#define FL_DISPATCH_DISPATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct dispatch_queue_s;
typedef struct dispatch_queue_s *dispatch_queue_t;
typedef uint64_t dispatch_time_t;
typedef void (*dispatch_function_t)(void *context);

#define DISPATCH_TIME_NOW ((dispatch_time_t)0)
#define DISPATCH_TIME_FOREVER (~(dispatch_time_t)0)
#ifndef NSEC_PER_SEC
#define NSEC_PER_SEC 1000000000ull
#endif
#ifndef NSEC_PER_MSEC
#define NSEC_PER_MSEC 1000000ull
#endif

extern struct dispatch_queue_s _dispatch_main_q;
#define dispatch_get_main_queue() (&_dispatch_main_q)

/* `when` moved by `delta` nanoseconds, on the main loop's clock. */
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
/* Runs work(context) on `queue` (the main queue), no earlier than `when`. */
void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void *context, dispatch_function_t work);
/* Runs work(context) on `queue` at the loop's next turn, after work queued before it. */
void dispatch_async_f(dispatch_queue_t queue, void *context, dispatch_function_t work);

#ifdef __cplusplus
}
#endif

#endif
