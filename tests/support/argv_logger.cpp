// argv_logger.cpp — a stand-in program that appends how it was started (argv joined by "|")
// to the file named by FERNLOOP_ARGV_LOG.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* path = std::getenv("FERNLOOP_ARGV_LOG");
  if (!path) return 1;
  FILE* f = std::fopen(path, "a");
  if (!f) return 1;
  for (int i = 0; i < argc; ++i) std::fprintf(f, "%s|", argv[i]);
  std::fprintf(f, "\n");
  std::fclose(f);
  return 0;
}
