// includes_the_backend.cpp — a tweak file reaching for the host backend's own header: must not compile.
#include "host/objc.h"
