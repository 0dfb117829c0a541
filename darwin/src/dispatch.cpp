// dispatch.cpp — the Darwin backend's main dispatch queue (<dispatch.h>).
#include <dispatch.h>

// The queue object libdispatch exports; dispatch_get_main_queue() is its address.
extern "C" DispatchQueueOpaque _dispatch_main_q;

dispatch_queue_t mainDispatchQueue() { return &_dispatch_main_q; }
