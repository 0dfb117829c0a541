// a_stand_in_includes_the_device_kit.cpp — a stand-in reaching up for the device kit, which is
// built on the stand-ins: must not compile.
#include "devicekit/run_loop.h"
