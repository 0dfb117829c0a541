// bus_ask.cpp — fernloop-bench-ask ROOT PEER WORD: the baseline of the `status` row, a bare
// process of the device kit's bus alone (sd-bus and the main loop) that connects to the device's
// bus, asks one host one question and prints the answer; exits 1 when either fails.
#include <cstdio>
#include <string>

#include "devicekit/bus.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string error, out;
  auto c = bus::Connection::open(bus::addressForRoot(argv[1]), &error);
  int status = 0;
  if (!c || !c->call(argv[2], {argv[3]}, &status, &out, &error, 5) || status != 0) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
