// empty_tweak.cpp — a library linked against the host layer, as FernLoop is, that does nothing
// at load: the baseline for loading FernLoop.
#include "host/objc.h"

// One reference to the host layer, so that the library really depends on it.
extern "C" {
__attribute__((visibility("default"))) SEL (*emptyTweakHostReference)(const char*) = sel_registerName;
}
