// signals.cpp — signal names and numbers.
#include "signals.h"

#include <signal.h>
#include <string.h>

#include <cctype>

namespace device {

int signalNumber(std::string_view text) {
  if (text.empty()) return 0;
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    int n = 0;
    for (char c : text) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
      n = n * 10 + (c - '0');
      if (n >= NSIG) return 0;
    }
    return n;
  }
  std::string name;
  for (char c : text) name += char(std::toupper(static_cast<unsigned char>(c)));
  if (name.rfind("SIG", 0) == 0) name.erase(0, 3);
  for (int s = 1; s < NSIG; ++s)
    if (const char* abbrev = sigabbrev_np(s); abbrev && name == abbrev) return s;
  return 0;
}

std::string signalName(int signal) {
  const char* abbrev = sigabbrev_np(signal);
  return abbrev ? abbrev : std::to_string(signal);
}

bool signalEndsProcess(int signal) {
  switch (signal) {
    case 0: case SIGCHLD: case SIGCONT: case SIGURG: case SIGWINCH:
    case SIGSTOP: case SIGTSTP: case SIGTTIN: case SIGTTOU:
      return false;
    default:
      return signal > 0 && signal < NSIG;
  }
}

}  // namespace device
