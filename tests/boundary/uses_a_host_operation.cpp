// uses_a_host_operation.cpp — a tweak file calling what only host programs use of the runtime
// (the name of a selector): the interface does not declare it, so this must not compile.
#include <runtime.h>

const char* nameOf(SEL sel) { return sel_getName(sel); }
