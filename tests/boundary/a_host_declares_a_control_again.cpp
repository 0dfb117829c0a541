// a_host_declares_a_control_again.cpp — a C++ host declaring a host control a second time, with
// the type GCC's Objective-C gives BOOL: must not compile.
#include <StandInControls.h>

extern "C" unsigned char FLSearchBarAllSelected(id bar);
