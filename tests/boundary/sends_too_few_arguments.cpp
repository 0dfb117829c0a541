// sends_too_few_arguments.cpp — a send whose selector takes one argument, given none: must not compile.
#include <runtime.h>

void clear(id view) { send<"setTitle:">(view); }
