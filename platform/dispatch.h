// dispatch.h — the dispatch library's delayed work on the main queue.
#pragma once

#include <cstdint>

#include "runtime.h"

struct DispatchQueueOpaque;
using dispatch_queue_t = DispatchQueueOpaque*;
using dispatch_time_t = uint64_t;
using dispatch_function_t = void (*)(void* context);
constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
constexpr int64_t NSEC_PER_MSEC = 1000000;

// The queue of the main thread.
FL_API dispatch_queue_t mainDispatchQueue();

extern "C" {
// `when` moved by `delta` nanoseconds.
FL_API dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);
}

// The library's own work goes through dispatchAfter, which signs it as the platform takes a callback.
namespace dispatch_detail {
extern "C" FL_API void dispatch_after_f(dispatch_time_t when, dispatch_queue_t queue, void* context,
                                        dispatch_function_t work);
}  // namespace dispatch_detail

// Runs work(context) on `queue`, no earlier than `when` (dispatch_after_f).
inline void dispatchAfter(dispatch_time_t when, dispatch_queue_t queue, void* context, dispatch_function_t work) {
  dispatch_detail::dispatch_after_f(when, queue, context, signedForPlatform(work));
}
