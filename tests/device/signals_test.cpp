// signals_test.cpp — the one reading of signal names and numbers, shared by fernloop-device's
// kill, the killall stand-in and the supervisor.
#include <gtest/gtest.h>
#include <signal.h>

#include "device/signals.h"

namespace {

struct SignalCase {
  const char* text;
  int signal;  // 0: refused
};

TEST(SignalNumber, ReadsNamesAndNumbersAndRefusesTheRest) {
  const SignalCase cases[] = {
      {"SEGV", SIGSEGV}, {"SIGSEGV", SIGSEGV}, {"segv", SIGSEGV}, {"SigTerm", SIGTERM}, {"TERM", SIGTERM},
      {"KILL", SIGKILL}, {"9", SIGKILL},       {"15", SIGTERM},   {"64", 64},          {"ABRT", SIGABRT},
      {"", 0},           {"0", 0},             {"65", 0},         {"999999999999", 0}, {"9x", 0},
      {"-9", 0},         {"-SEGV", 0},         {"SIG", 0},        {"BOGUS", 0},        {"SIGBOGUS", 0},
      {" 9", 0},         {"TERM ", 0},
  };
  for (const SignalCase& c : cases) EXPECT_EQ(device::signalNumber(c.text), c.signal) << '"' << c.text << '"';
}

TEST(SignalNumber, EveryNameItWritesReadsBack) {
  for (int s = 1; s < NSIG; ++s) EXPECT_EQ(device::signalNumber(device::signalName(s)), s) << device::signalName(s);
}

}  // namespace
