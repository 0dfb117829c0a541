// a.h — one half of two folders that include each other: folders.sh must refuse the tree.
#pragma once
#include "b/b.h"
