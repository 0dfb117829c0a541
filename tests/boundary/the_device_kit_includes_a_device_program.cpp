// the_device_kit_includes_a_device_program.cpp — the device kit reaching up for a header of the
// device's programs: must not compile.
#include "device/common.h"
