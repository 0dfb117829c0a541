// reads_the_class_field.cpp — reading an object's class from its representation: must not compile.
#include <runtime.h>

bool isSame(id a, id b) { return a->isa == b->isa; }
