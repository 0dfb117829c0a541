// identity.h — who a device process runs as, as a phone has it: SpringBoard, the Settings app
// and what they start are mobile, launchd and what it runs as root are root, and a program the
// package lays in as a set-user-ID file owned by root runs as root whoever starts it. Every
// device process is the owner's on this machine, so the device keeps this notion itself: the
// real user travels in the environment from parent to child as the kernel's credentials do,
// and the effective one comes from the program's own file, as exec decides it.
#pragma once

#include <string>
#include <vector>

#include "common.h"

namespace device::identity {

constexpr unsigned kRoot = 0;
constexpr unsigned kMobile = 501;
// What a number that names no user reads as: nobody (-2, as Darwin has it).
constexpr unsigned kNobody = 4294967294u;
// The environment variable that carries the real user to children.
constexpr const char* kVariable = "FERNLOOP_UID";

struct Credentials {
  unsigned real = kRoot;
  unsigned effective = kRoot;
};

// The real user of `value` (FERNLOOP_UID's text): root when there is none, as what the owner
// runs by hand on a device is its superuser's; nobody when it is no decimal user id.
unsigned realUser(const char* value);
// This process's credentials on the device `l`: the real user inherited, and root as the
// effective one when the program's file (its executable, under the root) is recorded
// set-user-ID root, else the real user.
Credentials current(const Layout& l);
// "mobile", "root", or the number.
std::string name(unsigned uid);
// The environment entry that gives a child `uid` as its real user.
std::string entry(unsigned uid);
// `environment` with the real user replaced by `uid`.
std::vector<std::string> withUser(const std::vector<std::string>& environment, unsigned uid);

// The set-user-ID root files of the packages installed, as device paths: each package's
// list is var/lib/dpkg/info/PACKAGE.setuid-root of the jailbreak, one path a line.
bool setUserIdRoot(const Layout& l, const std::string& devicePath);
std::string setUserIdRootList(const Layout& l, const std::string& package);

}  // namespace device::identity
