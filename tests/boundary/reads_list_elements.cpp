// reads_list_elements.cpp — reading a list's storage instead of asking the list: must not compile.
#include <foundation.h>

id first(NSArray* list) { return list->items()[0].get(); }
