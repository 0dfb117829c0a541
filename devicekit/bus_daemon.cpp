// bus_daemon.cpp — starting a device's private bus.
#include "devicekit/bus_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "devicekit/safe_fs.h"
#include "devicekit/spawn.h"

namespace devicekit {

pid_t startBusDaemon(const layout::Layout& layout, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(layout.runDir(), ec);
  std::filesystem::create_directories(std::filesystem::path(layout.consoleFile()).parent_path(), ec);
  ::chmod(layout.runDir().c_str(), 0700);
  std::filesystem::remove(layout.busSocket(), ec);
  std::ostringstream config;
  config << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
         "<busconfig>\n  <type>fernloop-device</type>\n  <listen>"
      << bus::addressForRoot(layout.root)  // escaped: nothing in it is markup
      << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
         "    <allow user=\"" << getuid() << "\"/>\n"
         "    <allow send_destination=\"*\" eavesdrop=\"false\"/>\n    <allow eavesdrop=\"false\"/>\n"
         "    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
  // Written as every file of a device is, never through a link.
  safe_fs::Dir run(::open(layout.runDir().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), layout.runDir());
  std::string relative = layout.busConfig().substr(layout.runDir().size() + 1);
  if (!run || !safe_fs::writeFile(run, relative, config.str(), 0600, error)) {
    if (!run) *error = "cannot open " + layout.runDir() + ": " + strerror(errno);
    return 0;
  }
  std::string configFlag = "--config-file=" + layout.busConfig();
  // The daemon prints its address on this pipe once it listens; it closes without one when the
  // daemon could not start.
  int address[2];
  if (::pipe2(address, O_CLOEXEC) != 0) {
    *error = std::string("cannot start dbus-daemon: ") + strerror(errno);
    return 0;
  }
  ::fcntl(address[1], F_SETFD, 0);
  std::string printFlag = "--print-address=" + std::to_string(address[1]);
  pid_t pid = 0;
  // Tied to its starter: the bus ends with the device's supervisor.
  int r = spawnTied(&pid, "dbus-daemon", {"dbus-daemon", configFlag, "--nofork", "--nopidfile", printFlag},
                    layout.consoleFile(), true);
  ::close(address[1]);
  if (r != 0) {
    ::close(address[0]);
    *error = std::string("cannot start dbus-daemon: ") + strerror(r) + " (install the dbus-daemon package)";
    return 0;
  }
  std::string said;
  pollfd p{address[0], POLLIN, 0};
  while (said.find('\n') == std::string::npos && ::poll(&p, 1, 5000) > 0) {
    char buf[256];
    ssize_t n = ::read(address[0], buf, sizeof buf);
    if (n <= 0) break;
    said.append(buf, size_t(n));
  }
  ::close(address[0]);
  if (said.find('\n') == std::string::npos) {
    *error = "the device bus did not come up";
    return pid;
  }
  ::chmod(layout.busSocket().c_str(), 0600);
  return pid;
}

}  // namespace devicekit
