// package.h — a package laid onto a device as the phone's dpkg lays it: the data archive's files
// with their modes under the device root, the new preinst run first (a refusal changes nothing),
// what the old install had and the new one lacks removed, and the package recorded in the
// jailbreak's dpkg database (var/lib/dpkg/status and info/PACKAGE.list).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "common.h"

namespace device::package {

// A package that cannot be installed, and why; nothing of the device has changed (or all that had
// is put back).
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the device takes: the package architecture of its layout, and the other layout's, to
// name it when a package of that one is given.
struct Architectures {
  std::string own;
  std::string other;
};

struct Installed {
  std::string name, version, architecture;
  std::string previousVersion;  // "" when the package was not installed before
};

// Installs the package in the file `deb` onto the device `l`. Checks it with dpkg-deb, unpacks
// its data into a fresh folder inside the device's run folder (dpkg-deb and GNU tar, owners not
// kept; what a killed install left there is removed first) and checks every entry before
// anything is moved: folders, files and links only, no name with a control character, none over
// the device's own run and state files (its run and log folders, the dpkg database, its
// information, the user's FernLoop settings, the safe-mode marker, the pasteboard), no link
// absolute or climbing out of the device root, no set-user-ID or set-group-ID bit kept on this
// machine's file (a set-user-ID file the package gives to root is recorded instead, identity.h,
// so that on the device it runs as root, as on the phone); its control archive holds folders and
// files only. Then, holding the device's install lock (var/lib/dpkg/lock, waited for ten seconds
// at most), runs its preinst confined to the device root (bubblewrap: everything else read-only,
// a clean environment, a process namespace of its own, ten seconds), and moves each entry into
// place by rename, through folders that are never links; a folder the device has keeps its mode,
// a new one gets the package's without group or other write. Throws Refused, saying "nothing was
// installed", before anything changed, and when a step of the move or the record fails, after
// all it had done is put back: the files and the record always agree.
Installed install(const Layout& l, const std::string& deb, const Architectures& takes);

// What a program run by runProgram did.
struct Ran {
  int status = -1;  // the exit status; -1 when the program could not run or was killed
  std::string out;  // what it wrote (its errors only, when its output went to a file)
  bool timedOut = false;  // killed, with all it started, at the end of its time
};

// Runs `path` with `argv` (argv[0] included, no shell, no PATH lookup) in the folder `dir`,
// standard input from /dev/null, its output and errors captured (its output into `outFd`
// instead, when one is given), in the environment `env` (this process's when null). The
// program runs in a process group of its own, which is killed when the program has ended (what
// it left running goes with it), when `seconds` have passed, and when this process dies.
Ran runProgram(const std::string& path, const std::vector<std::string>& argv, const std::vector<std::string>* env,
               const std::string& dir, int outFd = -1, int seconds = 120);

// The version of `name` the device's dpkg database records as installed; "" when none.
std::string installedVersion(const Layout& l, const std::string& name);

}  // namespace device::package
