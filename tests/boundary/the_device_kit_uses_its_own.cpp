// the_device_kit_uses_its_own.cpp — the device kit's own headers and the stand-ins under it, as
// its sources include them: must compile.
#include <main_loop.h>

#include "devicekit/run_loop.h"
#include "devicekit/property_list.h"
