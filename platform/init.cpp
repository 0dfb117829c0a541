// init.cpp — registers the host's classes when the host layer is loaded, before any library
// that links against it runs its own initialisers.
#include "foundation.h"
#include "preferences_framework.h"
#include "springboard.h"
#include "uikit.h"

namespace {
__attribute__((constructor)) void registerHostClasses() {
  NSObjectClass();
  registerFoundationClasses();
  registerUIKitClasses();
  springboard::registerClasses();
  PSSpecifier::cls();
  PSTableCell::cls();
}
}  // namespace
