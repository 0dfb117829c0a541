// actions.cpp — what choosing a configured item does.
#include "startup/hooks.h"

void supplyActionHooks() {}
