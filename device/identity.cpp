// identity.cpp — a device process's users, from its environment and its program's file.
#include "identity.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "devicekit/sys.h"

namespace device::identity {

unsigned realUser(const char* value) {
  if (!value) return kRoot;
  std::string text = value;
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return kNobody;
  unsigned long n = std::strtoul(text.c_str(), nullptr, 10);
  return n > UINT_MAX ? kNobody : unsigned(n);
}

std::string setUserIdRootList(const Layout& l, const std::string& package) {
  return l.dpkgDir() + "/info/" + package + ".setuid-root";
}

bool setUserIdRoot(const Layout& l, const std::string& devicePath) {
  std::error_code ec;
  std::filesystem::directory_iterator it(l.dpkgDir() + "/info", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".setuid-root") continue;
    std::stringstream lines(sys::readFile(it->path().string()).value_or(""));
    for (std::string line; std::getline(lines, line);)
      if (line == devicePath) return true;
  }
  return false;
}

Credentials current(const Layout& l) {
  Credentials c;
  c.real = c.effective = realUser(std::getenv(kVariable));
  // The program's file as the kernel ran it: a device path only when it lies under the root.
  // The kernel names it through no link, so the root is compared the same way.
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  std::string root = l.root.empty() ? "" : std::filesystem::weakly_canonical(l.root, ec).string();
  if (!ec && !root.empty() && exe.size() > root.size() && exe.compare(0, root.size(), root) == 0 && exe[root.size()] == '/' &&
      setUserIdRoot(l, exe.substr(root.size())))
    c.effective = kRoot;
  return c;
}

std::string name(unsigned uid) {
  if (uid == kRoot) return "root";
  if (uid == kMobile) return "mobile";
  return std::to_string(uid);
}

std::string entry(unsigned uid) { return std::string(kVariable) + "=" + std::to_string(uid); }

std::vector<std::string> withUser(const std::vector<std::string>& environment, unsigned uid) {
  std::vector<std::string> out;
  std::string prefix = std::string(kVariable) + "=";
  for (const std::string& e : environment)
    if (e.rfind(prefix, 0) != 0) out.push_back(e);
  out.push_back(entry(uid));
  return out;
}

}  // namespace device::identity
