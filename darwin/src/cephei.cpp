// cephei.cpp — the link to the preference library (<cephei.h>), whose class the tweak looks up
// by name.
#include <cephei.h>

// The tweak finds HBPreferences by name, which needs nothing at link time; this reference
// makes the library depend on Cephei, so dyld loads it (and fails the load if the class is
// missing) before the tweak's start-up asks for the class.
extern "C" objc_class OBJC_CLASS_$_HBPreferences;
namespace {
__attribute__((used)) Class const kPreferencesClass = &OBJC_CLASS_$_HBPreferences;
}  // namespace
