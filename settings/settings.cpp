// settings.cpp — the Settings app's side.
#include "startup/hooks.h"

void supplySettingsHooks() {}
