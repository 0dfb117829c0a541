// bus_daemon.cpp — starting a device's private bus.
#include "hostkit/bus_daemon.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "hostkit/safe_fs.h"
#include "hostkit/spawn.h"

namespace hostkit {

// Prepares the run and console directories, writes a D-Bus configuration for the root's own
// address, spawns dbus-daemon with it and waits until a connection opens. The order matters: the
// directories must exist before the config is written, and the config before the daemon is pointed
// at it. A return of 0 means that the config could not be written or the spawn failed. error must
// not be null, since failures are written through it.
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
  // busConfig() is runDir() plus "/bus.conf", so skipping one character more than the directory's
  // length leaves "bus.conf", a name relative to the opened directory.
  std::string relative = layout.busConfig().substr(layout.runDir().size() + 1);
  if (!run || !safe_fs::writeFile(run, relative, config.str(), 0600, error)) {
    if (!run) *error = "cannot open " + layout.runDir() + ": " + strerror(errno);
    return 0;
  }
  std::string configFlag = "--config-file=" + layout.busConfig();
  pid_t pid = 0;
  // Tied to its starter: the bus ends with the device's supervisor.
  int r = spawnTied(&pid, "dbus-daemon", {"dbus-daemon", configFlag, "--nofork", "--nopidfile"}, layout.consoleFile(), true);
  if (r != 0) {
    *error = std::string("cannot start dbus-daemon: ") + strerror(r) + " (install the dbus-daemon package)";
    return 0;
  }
  // Up to 500 tries with 10 ms between them, about five seconds of sleeping. A timeout sets the
  // error but still returns the pid, because the child was started, so a nonzero result alone does
  // not mean that the bus answers.
  for (int i = 0; i < 500; ++i) {
    std::string ignored;
    if (bus::Connection::open(bus::addressForRoot(layout.root), &ignored)) {
      ::chmod(layout.busSocket().c_str(), 0600);
      return pid;
    }
    usleep(10000);
  }
  *error = "the device bus did not come up";
  return pid;
}

}  // namespace hostkit
