// signals.h — signal names and numbers as the device's commands take them: `kill NAME SIGNAL`
// in fernloop-device, `killall -SIGNAL` in the stand-in, and the supervisor's signal request.
#pragma once

#include <string>
#include <string_view>

namespace device {

// The signal `text` names: a number ("9"), or a name with or without its "SIG" ("SEGV",
// "SIGTERM"), in any case. 0 for anything else: an empty text, an unknown name, a number out
// of range or with anything after it, signal 0 itself.
int signalNumber(std::string_view text);

// "SEGV" for SIGSEGV; the number itself where the system has no abbreviation for it.
std::string signalName(int signal);

// Whether the signal's default action ends a process (SIGCHLD and SIGCONT do not, nor do the
// stop signals).
bool signalEndsProcess(int signal);

}  // namespace device
