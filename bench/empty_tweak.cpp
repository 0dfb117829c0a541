// empty_tweak.cpp — a library that links against the host layer and does nothing at load.
#include "platform/foundation.h"

extern "C" __attribute__((visibility("default"))) void emptyTweakMarker() {}
