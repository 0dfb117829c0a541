// includes_the_host_kit.cpp — a tweak file reaching for a host-kit header: must not compile.
#include "hostkit/controls.h"
