// helper.h — what fernloop-root asks of the system it runs on: who called it, becoming root,
// whether a program is there, and the exec. One implementation for the phone (darwin.cpp: the
// C library's calls) and one for the simulated device (device.cpp: its notion of users and its
// root folder). Every path given is a path of the phone.
#pragma once

namespace helper {

// Who started the helper, read before anything else: the real user id, and whether this
// program runs set-user-ID root (its effective user is root).
struct Caller {
  unsigned realUser;
  bool setUserIdRoot;
};
Caller identify();

// Empties this process's environment: nothing the caller set is read after identify().
void clearEnvironment();
// Standard input, output and errors open (on /dev/null where the caller closed them, so that
// no file the target opens takes their place), the file mode mask 022, the current folder the
// phone's root.
void settle();
// Makes root the real, effective and saved user and group of this process, so that the target
// sees a root caller. False when that is refused (the helper is not set-user-ID root).
bool becomeRoot(const Caller& caller);
// Whether `path` is a regular file that can be executed.
bool isProgram(const char* path);
// Replaces this process by the program at `path`, with `argv` (null-terminated) and the
// environment `env` (null-terminated "NAME=value" entries) alone. Returns only when the exec
// failed.
void exec(const char* path, const char* const* argv, const char* const* env);
// Writes the three texts and a newline to standard error.
void say(const char* a, const char* b = "", const char* c = "");

}  // namespace helper
