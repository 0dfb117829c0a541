// includes_a_stand_in.cpp — a tweak file reaching for a stand-in's host controls: must not compile.
#include <StandInControls.h>
