// includes_the_device_kit.cpp — a tweak file reaching for the device kit: must not compile.
#include "devicekit/run_loop.h"
