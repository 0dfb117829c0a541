// exports.h — marks the names the library makes visible to the host process.
#pragma once

#define FERNLOOP_EXPORT extern "C" __attribute__((visibility("default")))
