// darwin.cpp — the helper's system on the phone: the C library's own calls, declared here
// (the build has no SDK), with Darwin's values.
#include "helper.h"

extern "C" {
struct DarwinStat {  // struct stat of arm64 Darwin (64-bit inodes): the mode is all that is read
  int st_dev;
  unsigned short st_mode;
  unsigned char rest[138];
};
unsigned getuid();
unsigned geteuid();
int setgid(unsigned);
int setuid(unsigned);
int setgroups(int, const unsigned*);
int execve(const char*, char* const*, char* const*);
int stat(const char*, DarwinStat*);
int access(const char*, int);
int open(const char*, int, ...);
int fcntl(int, int, ...);
int close(int);
int chdir(const char*);
unsigned short umask(unsigned short);
long write(int, const void*, unsigned long);
char*** _NSGetEnviron();
}

namespace {

constexpr int kXOk = 1, kORdwr = 2, kFGetfd = 1;
constexpr unsigned short kIfmt = 0170000, kIfreg = 0100000;

unsigned long length(const char* s) {
  unsigned long n = 0;
  while (s[n]) ++n;
  return n;
}

char* emptyEnvironment[] = {nullptr};

}  // namespace

namespace helper {

Caller identify() { return {getuid(), geteuid() == 0}; }

void clearEnvironment() { *_NSGetEnviron() = emptyEnvironment; }

void settle() {
  for (int fd = 0; fd < 3; ++fd)
    if (fcntl(fd, kFGetfd) < 0) {
      int opened = open("/dev/null", kORdwr);
      if (opened > 2) close(opened);
    }
  umask(022);
  chdir("/");
}

bool becomeRoot(const Caller& caller) {
  if (!caller.setUserIdRoot) return false;
  const unsigned none[] = {0};
  return setgroups(1, none) == 0 && setgid(0) == 0 && setuid(0) == 0 && getuid() == 0 && geteuid() == 0;
}

bool isProgram(const char* path) {
  DarwinStat st{};
  return stat(path, &st) == 0 && (st.st_mode & kIfmt) == kIfreg && access(path, kXOk) == 0;
}

void exec(const char* path, const char* const* argv, const char* const* env) {
  execve(path, const_cast<char* const*>(argv), const_cast<char* const*>(env));
}

void say(const char* a, const char* b, const char* c) {
  write(2, a, length(a));
  write(2, b, length(b));
  write(2, c, length(c));
  write(2, "\n", 1);
}

}  // namespace helper
