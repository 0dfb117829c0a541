// b.h — the other half: an include back into a/.
#pragma once
#include "a/a.h"
