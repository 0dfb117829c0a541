// menu.cpp — the shortcut menu's replacements.
#include "startup/hooks.h"

void supplyMenuHooks() {}
