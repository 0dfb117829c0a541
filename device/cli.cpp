// cli.cpp — fernloop-device: creates, starts and drives a simulated device.
#include "ios_versions.h"
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "common.h"
#include "devicekit/domain.h"
#include "devicekit/json.h"
#include "devicekit/safe_fs.h"
#include "devicekit/text.h"
#include "launchd/launchd.h"
#include "package.h"
#include "processes.h"
#include "screen/draw.h"
#include "screen/layout.h"
#include "screen/state.h"
#include "signals.h"
#include "sync.h"
#include "devicekit/property_list.h"
#include "devicekit/run_loop.h"
#include "devicekit/sys.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string root;
  bool json = false;
  bool rootless = false;  // lay a new device out as a rootless phone
  bool legacyTools = false;  // with the older rootful bootstraps' tools rather than Procursus's
  std::string ios;
  double seconds = 0.5;
  double scale = 2;  // pixels to the point of a screenshot
  std::string language;  // the device's language (a new device's: en)
  bool help = false;    // --help: the usage, of the command if one is named
  int scripts = 0;      // how many scripts deep this command runs
  pid_t owner = 0;        // start: the device ends when this process does, and its root with it
  bool follow = false;  // log --follow: stream the log until interrupted
};

struct Failure {
  std::string message;
};
[[noreturn]] void fail(const std::string& message) { throw Failure{message}; }

// In the user's own home, never in a folder others can write to; "" when there is no home.
std::string defaultRoot() {
  if (const char* r = std::getenv("FERNLOOP_DEVICE_ROOT"); r && *r) return r;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) home = h;
  else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
  return home.empty() ? "" : home + "/.fernloop/device";
}

// ---- the device's contents ---------------------------------------------------------------------

struct Page {
  const char* id;
  const char* title;
  std::vector<Page> rows;
};

const Page& pageTree() {
  static const Page root{"ROOT", "Settings", {
      {"WIFI", "Wi-Fi", {}}, {"Bluetooth", "Bluetooth", {}}, {"MOBILE_DATA_SETTINGS_ID", "Cellular", {}},
      {"INTERNET_TETHERING", "Personal Hotspot", {}}, {"VPN", "VPN", {}}, {"NOTIFICATIONS_ID", "Notifications", {}},
      {"Sounds", "Sounds & Haptics", {}}, {"DO_NOT_DISTURB", "Do Not Disturb", {}}, {"SCREEN_TIME", "Screen Time", {}},
      {"General", "General", {
          {"About", "About", {}}, {"SOFTWARE_UPDATE_LINK", "Software Update", {}}, {"STORAGE_MGMT", "iPhone Storage", {}},
          {"AUTO_CONTENT_DOWNLOAD", "Background App Refresh", {}}, {"DATE_AND_TIME", "Date & Time", {}},
          {"Keyboard", "Keyboard", {{"KEYBOARDS", "Keyboards", {}}, {"USER_DICTIONARY", "Text Replacement", {}}}},
          {"INTERNATIONAL", "Language & Region", {}}, {"DICTIONARY", "Dictionary", {}},
          {"ManagedConfigurationList", "VPN & Device Management", {}}, {"Reset", "Reset", {}}}},
      {"ACCESSIBILITY", "Accessibility", {}}, {"ControlCenter", "Control Center", {}},
      {"DISPLAY", "Display & Brightness", {{"AUTOLOCK", "Auto-Lock", {}}, {"TEXT_SIZE", "Text Size", {}},
                                            {"BLUE_LIGHT_REDUCTION", "Night Shift", {}}}},
      {"HOME_SCREEN", "Home Screen", {}}, {"Wallpaper", "Wallpaper", {}}, {"SIRI", "Siri & Search", {}},
      {"PASSCODE", "Face ID & Passcode", {}}, {"EMERGENCY_SOS", "Emergency SOS", {}},
      {"BATTERY_USAGE", "Battery", {{"BATTERY_HEALTH", "Battery Health", {}}}},
      {"Privacy", "Privacy", {{"LOCATION", "Location Services", {}}, {"CONTACTS", "Contacts", {}},
                              {"PHOTOS", "Photos", {}}, {"CAMERA", "Camera", {}}, {"MICROPHONE", "Microphone", {}}}},
      {"CASTLE", "iCloud", {}}, {"STORE", "App Store", {}}, {"PASSBOOK", "Wallet & Apple Pay", {}},
      {"MAIL", "Mail", {}}, {"CONTACTS", "Contacts", {}}, {"CALENDAR", "Calendar", {}}, {"NOTES", "Notes", {}},
      {"REMINDERS", "Reminders", {}}, {"Phone", "Phone", {}}, {"MESSAGES", "Messages", {}},
      {"FACETIME", "FaceTime", {}}, {"SAFARI", "Safari", {}}, {"MUSIC", "Music", {}}, {"Photos", "Photos", {}},
      {"CAMERA", "Camera", {}}, {"DEVELOPER_SETTINGS", "Developer", {}}}};
  return root;
}

using propertylist::Node;

Node pagePlist(const Page& p) {
  Node d = Node::dictionary();
  d.set("id", Node::string(p.id));
  d.set("title", Node::string(p.title));
  Node rows = Node::array();
  for (auto& r : p.rows) rows.append(pagePlist(r));
  d.set("rows", std::move(rows));
  return d;
}

// What create() puts under a root: by paths relative to it, never through a link, each file
// replaced whole (a program may be running from the file it replaces).
struct RootFiles {
  const device::Layout& l;
  safe_fs::Dir root;
  std::string relative(const std::string& path) const { return path.substr(l.root.size() + 1); }
  safe_fs::Dir folder(const std::string& path, mode_t mode = 0755) const {
    std::string why;
    safe_fs::Dir d = safe_fs::openDirs(root, relative(path), mode, true, &why);
    if (!d) fail(why);
    return d;
  }
  void write(const std::string& path, const std::string& bytes, mode_t mode = 0644) const {
    if (std::string why; !safe_fs::writeFile(root, relative(path), bytes, mode, &why)) fail(why);
  }
  void copy(const std::string& from, const std::string& path, mode_t mode = 0755) const {
    if (std::string why; !safe_fs::copyFile(root, relative(path), from, mode, &why)) fail(why);
  }
};

bool exists(const device::Layout& l) { return fs::exists(l.infoFile()); }

// Installs the package in `deb` as the phone's dpkg would (device/package.h); what refuses it
// is this command's failure.
device::package::Installed installPackage(const device::Layout& l, const std::string& deb) {
  device::package::Architectures takes{l.rootless ? FERNLOOP_ARCHITECTURE_ROOTLESS : FERNLOOP_ARCHITECTURE,
                                       l.rootless ? FERNLOOP_ARCHITECTURE : FERNLOOP_ARCHITECTURE_ROOTLESS};
  try {
    return device::package::install(l, deb, takes);
  } catch (const std::runtime_error& e) {
    fail(e.what());
  }
}

// The layout a device was created with; for a new one, the layout asked for.
std::string rootPath(const Options& o) {
  if (o.root.empty()) fail("there is no home folder to keep the device in: give it a folder with --root DIR");
  std::string root = fs::absolute(o.root).lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

// Refuses a root that is not its user's alone (see safe_fs::checkRoot); a missing one is fine.
void trustRoot(const Options& o) {
  std::string why;
  if (safe_fs::checkRoot(rootPath(o), &why) == safe_fs::RootState::Refused) fail(why);
}

device::Layout layoutOf(const Options& o) {
  device::Layout l{rootPath(o), o.rootless, !o.legacyTools};
  if (exists(l)) return layout::read(l.root);
  if (l.rootless && !l.procursus) fail("a rootless jailbreak is always a Procursus bootstrap: --legacy-tools is rootful only");
  return l;
}

// A device is laid out in an empty folder or over a device: a folder of other things is left as
// it is (its mode, its files), whatever it holds.
void refuseForeignFolder(const device::Layout& l) {
  std::error_code ec;
  if (exists(l) || !fs::is_directory(fs::symlink_status(l.root, ec))) return;
  fs::directory_iterator it(l.root, ec);
  if (ec) fail("cannot read the folder " + l.root + ": " + ec.message());
  if (it != fs::directory_iterator())
    fail("the folder " + l.root + " holds " + it->path().filename().string() +
         " and no device: a device is laid out only in an empty folder or over a device");
}

void create(const Options& o) {
  device::Layout l = layoutOf(o);
  refuseForeignFolder(l);
  if (l.busSocket().size() >= 108) fail("the device root " + l.root + " is too long for its bus socket: choose a shorter --root");
  std::string why;
  RootFiles files{l, safe_fs::openRoot(l.root, &why)};  // the device is its owner's alone
  if (!files.root) fail(why);
  files.folder(fs::path(l.runDir()).parent_path().string());
  if (::fchmod(files.folder(l.runDir(), 0700).fd(), 0700) != 0) fail("cannot make " + l.runDir() + " its owner's alone");
  for (auto d : {fs::path(l.logFile()).parent_path().string(), fs::path(l.domainFile()).parent_path().string(),
                 fs::path(l.pasteboardFile()).parent_path().string()})
    files.folder(d);
  files.copy(FERNLOOP_SPRINGBOARD, l.springBoard());
  files.copy(FERNLOOP_PREFERENCES, l.preferences());
  for (auto tool : l.commands()) files.copy(FERNLOOP_STANDIN, l.command(tool));
  // What a package's preinst asks about the phone: uname and sysctl, answering from device.plist.
  files.copy(FERNLOOP_STANDIN, l.uname());
  files.copy(FERNLOOP_STANDIN, l.sysctl());
  if (l.procursus) files.write(l.procursusMarker(), "");
  files.write(l.pagesFile(), pagePlist(pageTree()).xml());
  std::string version = o.ios.empty() ? (exists(l) ? device::systemVersion(l) : "14.4") : o.ios;
  Node info = Node::dictionary();
  info.set("SystemVersion", Node::string(version));
  std::string language = o.language.empty() ? (exists(l) ? device::language(l) : "en") : o.language;
  info.set("Language", Node::string(language));
  info.set("Jailbreak", Node::string(l.rootless ? "rootless" : "rootful"));
  info.set("Bootstrap", Node::string(l.procursus ? "procursus" : "legacy"));
  // The phone it is: an iPhone X (A11, arm64; its screen is the screenshots' 375 x 812 points),
  // as uname -m and sysctl hw.cpusubtype answer (CPU_SUBTYPE_ARM64_V8). A device laid out again
  // keeps the phone it was.
  info.set("ProductType", Node::string(layout::infoValue(l, "ProductType").value_or("iPhone10,6")));
  info.set("CPUSubtype", Node::string(layout::infoValue(l, "CPUSubtype").value_or("1")));
  files.write(l.infoFile(), info.xml());
  // FernLoop as its package for the device's layout installs it, built with this tool.
  installPackage(l, l.rootless ? FERNLOOP_PACKAGE_ROOTLESS : FERNLOOP_PACKAGE);
}

// ---- talking to the device ---------------------------------------------------------------------

std::string whyStopped(const device::Layout& l);

std::unique_ptr<bus::Connection> connect(const device::Layout& l, bool required = true, std::string* why = nullptr) {
  if (!exists(l)) fail("no device at " + l.root + ": run `fernloop-device start --root " + l.root + "`");
  std::string local;
  std::string& error = why ? *why : local;
  auto conn = fs::exists(l.busSocket()) ? bus::Connection::open(bus::addressForRoot(l.root), &error) : nullptr;
  // A bus that is there and does not answer is said as that, not as a device that stopped.
  if (!conn && required && error.find("did not answer") != std::string::npos)
    fail("the device at " + l.root + " does not answer: " + error);
  if (!conn && required) {
    std::string cause = whyStopped(l);
    fail("the device at " + l.root + " is not running" + (cause.empty() ? "" : " (" + cause + ")") +
         ": run `fernloop-device start --root " + l.root + "`");
  }
  return conn;
}

std::string call(bus::Connection& c, const char* peer, std::vector<std::string> args, bool json, double timeout = 30) {
  if (json) args.push_back("--json");
  int status = 0;
  std::string out, error;
  if (!c.call(peer, args, &status, &out, &error, timeout)) fail(std::string(peer) + " did not answer: " + error);
  if (status != 0) fail(out.empty() ? "request failed" : out.substr(0, out.find_last_not_of('\n') + 1));
  return out;
}

bool running(bus::Connection& c, const char* name) { return c.nameHasOwner(name); }

// Returns once what the last command caused has finished on the device: every host has
// handled what reached it, what that sent on has been handled in turn, the timers of its steps
// have run and the processes it started or ended are up or gone (see device::waitUntilSettled).
void settle(const device::Layout& l, bus::Connection& c) {
  if (!device::waitUntilSettled(c))
    fail("the device at " + l.root + " did not settle within 30 seconds: a host is stuck, or keeps finding something new");
}

void start(const Options& o) {
  device::Layout l = layoutOf(o);
  // One start at a time for a root: the others wait for it (a bounded while), then find the
  // device running. The lock is the root folder's own, and ends with this process.
  std::string why;
  safe_fs::Dir rootDir = safe_fs::openRoot(l.root, &why);
  if (!rootDir) fail(why);
  bool locked = false;
  for (int waited = 0; !(locked = ::flock(rootDir.fd(), LOCK_EX | LOCK_NB) == 0) && waited < 300; ++waited)
    ::usleep(100 * 1000);
  if (!locked) fail("the device at " + l.root + " is being started by another command still");
  l = layoutOf(o);  // as the start before this one may have laid it out
  refuseForeignFolder(l);
  if (exists(l)) {
    std::string why;
    if (auto c = connect(l, false, &why); c && running(*c, device::kLaunchdName)) fail("the device at " + l.root + " is already running");
    // A bus that is there but slow to answer belongs to a device that runs: it is not ended.
    if (why.find("did not answer") != std::string::npos) fail("the device at " + l.root + " does not answer: " + why);
    // What is left of a device whose supervisor is gone ends first, and its run files with it.
    device::endProcessesOf(l);
    std::error_code ec;
    fs::remove(l.launchdPid(), ec);
    fs::remove(l.busSocket(), ec);
  }
  create(o);
  // The supervisor writes a line here once SpringBoard is up; the pipe closes without one when
  // it could not start.
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) fail("cannot start the device: no pipe");
  pid_t pid = fork();
  if (pid < 0) fail("cannot start the device: fork failed");
  if (pid == 0) {
    setsid();
    int null = ::open("/dev/null", O_RDWR);
    int console = ::open(l.consoleFile().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
    dup2(null, 0);
    dup2(console, 1);
    dup2(console, 2);
    setenv("FERNLOOP_ROOT", l.root.c_str(), 1);
    ::fcntl(ready[1], F_SETFD, 0);
    setenv("FERNLOOP_READY_FD", std::to_string(ready[1]).c_str(), 1);
    if (o.owner) {
      setenv("FERNLOOP_OWNER_PID", std::to_string(o.owner).c_str(), 1);
      setenv("FERNLOOP_REMOVE_ROOT", "1", 1);
    }
    execl("/proc/self/exe", "fernloop-device", "launchd", "--root", l.root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ::close(ready[1]);
  // The supervisor daemonises itself in its own session, and says when SpringBoard is up.
  RunLoop& loop = RunLoop::main();
  bool failed = false, timedOut = false;
  std::string said;
  loop.watchChild(pid, [&](int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    failed = true;
    loop.stop();
  });
  uint64_t source = loop.addSource(ready[0], [&] {
    char buf[16];
    ssize_t n = ::read(ready[0], buf, sizeof buf);
    if (n > 0) said.append(buf, size_t(n));
    if (n <= 0 || said.find('\n') != std::string::npos) loop.stop();
  });
  uint64_t timer = loop.addBackgroundTimer(10, [&] {
    timedOut = true;
    loop.stop();
  });
  loop.run();
  loop.removeSource(source);
  loop.cancelTimer(timer);
  ::close(ready[0]);
  if (said == "up\n") return;
  if (timedOut && !failed) fail("the device did not come up within 10 seconds; see " + l.consoleFile());
  fail("the device did not start; see " + l.consoleFile());
}

pid_t launchdPid(const device::Layout& l) {
  std::ifstream in(l.launchdPid());
  pid_t pid = 0;
  in >> pid;
  return pid;
}

// Why the device at `l`, found not running, is not: "" when it was stopped.
std::string whyStopped(const device::Layout& l) {
  std::string cause;
  if (fs::exists(l.busLostMarker())) cause = "its bus is gone";
  else if (fs::exists(l.launchdPid()))  // a supervisor that stops its device removes it
    cause = device::isProcessOf(launchdPid(l), l) ? "its bus is gone" : "its supervisor ended without stopping it";
  if (size_t left = device::processesOf(l).size())
    cause += (cause.empty() ? "" : "; ") + std::to_string(left) + " of its processes still running";
  return cause;
}

void stop(const Options& o) {
  device::Layout l = layoutOf(o);
  if (!exists(l)) fail("no device at " + l.root);
  pid_t pid = launchdPid(l);
  if (!device::isProcessOf(pid, l)) pid = 0;  // gone, or the number is another process's now
  bool asked = false;
  if (auto c = connect(l, false)) {
    int status;
    std::string out, error;
    asked = c->call(device::kLaunchdName, {"shutdown"}, &status, &out, &error, 5);
  } else if (pid > 0) {
    asked = ::kill(pid, SIGTERM) == 0;
  }
  // The supervisor is never this process's child to reap: it daemonised itself. One that was
  // asked gets ten seconds; one that could not be asked is killed at once.
  if (pid > 0 && asked) device::waitForExit(pid, 10);
  if (pid > 0 && device::isProcessOf(pid, l)) ::kill(pid, SIGKILL);
  // Its children end with it; whatever else of the device is left ends here.
  device::endProcessesOf(l);
  std::error_code ec;
  fs::remove(l.launchdPid(), ec);
  fs::remove(l.busSocket(), ec);
}

std::string status(const Options& o) {
  device::Layout l = layoutOf(o);
  if (!exists(l)) fail("no device at " + l.root + ": run `fernloop-device start --root " + l.root + "`");
  auto c = connect(l, false);
  if (!c || !running(*c, device::kLaunchdName)) {
    std::string cause = whyStopped(l);
    std::string why = cause.empty() ? "stopped" : "stopped: " + cause;
    if (o.json) return json::Writer().beginObject().key("root").value(l.root).key("running").value(false)
                           .key("reason").value(why).endObject().str() + "\n";
    return "device " + l.root + ": " + why + "\n";
  }
  std::string procs = call(*c, device::kLaunchdName, {"status"}, false);
  std::string sb = running(*c, device::kSpringBoardName) ? call(*c, device::kSpringBoardName, {"state"}, o.json) : "";
  if (o.json) {
    json::Writer w;
    w.beginObject().key("root").value(l.root).key("running").value(true).key("springboard");
    try {
      if (sb.empty()) w.null();
      else w.fragment(sb);
    } catch (const std::invalid_argument&) {
      fail("SpringBoard answered its state in something other than JSON");
    }
    // What the tweak made of its hook rows in each host that runs: live, or skipped and why.
    w.key("hooks").beginObject();
    for (auto [peer, name] : {std::pair{device::kSpringBoardName, "SpringBoard"}, std::pair{device::kPreferencesName, "Preferences"}}) {
      w.key(name);
      std::string hooks = running(*c, peer) ? call(*c, peer, {"hooks"}, false) : "";
      try {
        if (hooks.empty()) w.null();
        else w.fragment(hooks);
      } catch (const std::invalid_argument&) {
        fail(std::string(name) + " answered its hooks in something other than JSON");
      }
    }
    w.endObject();
    return w.endObject().str() + "\n";
  }
  std::string out = "device " + l.root + ": running\n";
  std::stringstream lines(procs);
  for (std::string line; std::getline(lines, line);) out += "  " + line + "\n";
  return out + sb;
}

// ---- the screen ----------------------------------------------------------------------------

// What the screen shows now, from SpringBoard's state and, while it runs, the Settings app's.
screen::State screenState(const device::Layout& l, bus::Connection& c) {
  screen::State none;
  if (!running(c, device::kSpringBoardName)) {
    none.dark = true;  // between two SpringBoards: nothing is drawn
    return none;
  }
  auto parsed = [](const std::string& text, const char* who) {
    auto v = json::parse(text);
    if (!v) fail(std::string(who) + " answered its state in something other than JSON");
    return *v;
  };
  json::Value board = parsed(call(c, device::kSpringBoardName, {"state"}, true), "SpringBoard");
  std::optional<json::Value> app;
  if (running(c, device::kPreferencesName)) app = parsed(call(c, device::kPreferencesName, {"state"}, true), "the Settings app");
  try {
    screen::State state = screen::fromDevice(board, app ? &*app : nullptr);
    // A row's icon is a file of the device: drawn from where the device keeps it here.
    if (state.settings)
      for (auto& row : state.settings->rows)
        if (!row.icon.empty()) row.icon = row.icon.front() == '/' && row.icon.find("..") == std::string::npos ? l.root + row.icon : "";
    return state;
  } catch (const std::invalid_argument& e) {
    fail(e.what());
  }
}

const screen::Painter& painter() {
  static const screen::Painter p;  // the fonts, read once
  return p;
}

// A file name in the current folder that is not taken yet: screenshot-DATE-TIME[-N].png.
std::string newScreenshotName() {
  char stamp[32];
  std::time_t now = std::time(nullptr);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
  std::string name = std::string("screenshot-") + stamp + ".png";
  for (int n = 2; fs::exists(name); ++n) name = std::string("screenshot-") + stamp + "-" + std::to_string(n) + ".png";
  return name;
}

// Replaces `file` whole, through a temporary file beside it: a reader never sees half a picture.
// The folder is the one the user named, links and all.
// Only a regular file is replaced (or a new one made): never a device, a FIFO, a link or a folder
// that happens to have the name, whoever runs the command.
void writePicture(const std::string& file, const std::string& bytes) {
  fs::path path = fs::absolute(file);
  std::string folder = path.parent_path().string();
  safe_fs::Dir dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder);
  if (!dir) fail("cannot write " + file + ": " + strerror(errno));
  struct stat st {};
  if (::fstatat(dir.fd(), path.filename().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
    fail("cannot write " + file + ": it is " +
         (S_ISLNK(st.st_mode) ? "a link" : S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a FIFO"
          : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device" : "no regular file") +
         ", and a picture replaces only a file");
  if (std::string why; !safe_fs::writeFile(dir, path.filename().string(), bytes, 0644, &why)) fail(why);
}

void writeBox(json::Writer& w, const screen::Box& b) { w.beginArray().value(b.x).value(b.y).value(b.w).value(b.h).endArray(); }

// screenshot [FILE.png]: the screen drawn into FILE (a new file in the current folder without
// one); with --json, the file, its size in pixels and the layout it was drawn from.
std::string screenshot(const Options& o, bus::Connection& c, std::string file) {
  if (file.empty()) file = newScreenshotName();
  screen::Layout layout = screen::layOut(screenState(layoutOf(o), c), painter());
  std::string png;
  try {
    png = painter().png(layout, o.scale);
  } catch (const std::runtime_error& e) {
    fail(e.what());
  }
  auto size = screen::pngSize(png);
  if (!size) fail("the picture drawn is no PNG");
  writePicture(file, png);
  std::string pixels = std::to_string(size->first) + "x" + std::to_string(size->second);
  if (!o.json) return "screenshot " + devicekit::visible(file) + " (" + pixels + ")\n";
  json::Writer w;
  w.beginObject().key("file").value(file).key("width").value(size->first).key("height").value(size->second);
  w.key("elements").beginArray();
  for (auto& e : layout.elements) {
    w.beginObject().key("role").value(e.role);
    writeBox(w.key("box"), e.box);
    if (e.shape == screen::Shape::Text) w.key("text").value(e.text);
    // A picture by its device path, as the Settings app named it.
    if (e.shape == screen::Shape::Image) w.key("image").value(e.text.rfind(o.root, 0) == 0 ? e.text.substr(o.root.size()) : e.text);
    if (!e.variant.empty()) w.key("variant").value(e.variant);
    w.endObject();
  }
  return w.endArray().endObject().str() + "\n";
}

// ---- preferences ----------------------------------------------------------------------------

// The domain file of the device, which every change goes through.
domain::File domainOf(const device::Layout& l) { return {l.root, l.domainFile().substr(l.root.size() + 1)}; }

// Why nothing was changed, with the file's name: a file that cannot be read, or holds something
// other than a dictionary, is never written over, since that would lose its items.
[[noreturn]] void refuse(const device::Layout& l, const domain::Outcome& o) {
  const std::string file = l.domainFile();
  switch (o.status) {
    case domain::Status::Unreadable: fail("cannot read the settings in " + file + ": " + o.why + "; nothing was changed");
    case domain::Status::NoDictionary:
      fail("the settings in " + file + " are not a property list dictionary; nothing was changed (move the file aside to "
           "start from the defaults)");
    case domain::Status::TooLarge: fail("cannot write the settings in " + file + ": " + o.why + "; nothing was changed");
    default: fail(o.why + "; nothing was changed");
  }
}

std::string decimal(__int128 n) {
  unsigned __int128 u = n < 0 ? -static_cast<unsigned __int128>(n) : static_cast<unsigned __int128>(n);
  std::string digits;
  do {
    digits.insert(digits.begin(), char('0' + int(u % 10)));
    u /= 10;
  } while (u);
  return (n < 0 ? "-" : "") + digits;
}

// A real in the fewest digits that read back the same, with a point when it has no other mark of
// a real; "" for infinities and NaN.
std::string realText(double d) {
  if (!std::isfinite(d)) return "";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string t(buf, r.ptr);
  if (t.find_first_of(".e") == std::string::npos) t += ".0";
  return t;
}

std::string realShown(double d) {
  if (std::isnan(d)) return "nan";
  return std::isinf(d) ? (d < 0 ? "-inf" : "inf") : realText(d);
}

// A date as UTC in ISO 8601, its fraction of a second as precise as the double holds it; a date
// past any calendar (beyond 10^16 seconds, infinite or NaN) as its seconds since 2001.
std::string dateText(double s) {
  if (!std::isfinite(s) || std::fabs(s) >= 1e16) return "(" + realShown(s) + " seconds since 2001)";
  double whole = std::floor(s), fraction = s - whole;
  int64_t t = int64_t(whole) + 978307200;  // 2001-01-01 in the Unix epoch
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400), secs = t - days * 86400;
  // Days to a civil date (proleptic Gregorian), after Howard Hinnant's days_from_civil inverse.
  int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097, doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365, doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153, day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  int64_t year = yoe + era * 400 + (month <= 2);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%s%04lld-%02lld-%02lldT%02lld:%02lld:%02lld", year < 0 ? "-" : "",
                static_cast<long long>(year < 0 ? -year : year), static_cast<long long>(month), static_cast<long long>(day),
                static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
  std::string out = buf;
  if (fraction > 0) {
    auto r = std::to_chars(buf, buf + sizeof buf, fraction, std::chars_format::fixed);
    out += std::string(buf, r.ptr).substr(1);  // "0.25" -> ".25"
  }
  return out + "Z";
}

std::string hexText(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "<";
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out + ">";
}

std::string base64(const std::string& bytes) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
    out += table[n >> 18];
    out += table[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? table[n & 63] : '=';
  }
  return out;
}

// UTF-16 text written out visibly: control characters as devicekit::visible writes them, and
// each lone surrogate as "\uDXXX".
std::string visibleText(std::u16string_view u) {
  std::string out;
  size_t run = 0;
  for (size_t i = 0; i < u.size(); ++i) {
    bool high = u[i] >= 0xD800 && u[i] <= 0xDBFF, low = u[i] >= 0xDC00 && u[i] <= 0xDFFF;
    if (high && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (!high && !low) continue;
    out += devicekit::visible(domain::utf8(u.substr(run, i - run)));
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04X", unsigned(u[i]));
    out += buf;
    run = i + 1;
  }
  return out + devicekit::visible(domain::utf8(u.substr(run)));
}

std::string describeValue(const domain::Value& v) {
  using T = domain::Value::Type;
  switch (v.type) {
    case T::String: return "\"" + visibleText(v.string) + "\"";
    case T::Boolean: return v.boolean ? "yes" : "no";
    case T::Integer: return decimal(v.integer);
    case T::Real: return realShown(v.real);
    case T::Date: return dateText(v.real);
    case T::Data: return hexText(v.data);
    case T::Array: {
      std::string out = "(";
      for (size_t i = 0; i < v.elements.size(); ++i) out += (i ? ", " : "") + describeValue(v.elements[i]);
      return out + ")";
    }
    case T::Dictionary: {
      std::string out = "{";
      for (auto& m : v.members) out += visibleText(m.key) + " = " + describeValue(m.value) + "; ";
      return out + "}";
    }
  }
  return "";
}

// A property list value as JSON: integers of every width exactly, reals with their point, and
// what JSON has no form for as an object of one member, {"date": ISO 8601} or {"data": base64};
// infinities and NaN are null.
void writeValue(json::Writer& w, const domain::Value& v) {
  using T = domain::Value::Type;
  switch (v.type) {
    case T::String: w.value(domain::utf8(v.string)); break;
    case T::Boolean: w.value(v.boolean); break;
    case T::Integer: w.fragment(decimal(v.integer)); break;
    case T::Real:
      if (std::string t = realText(v.real); !t.empty()) w.fragment(t);
      else w.null();
      break;
    case T::Date: w.beginObject().key("date").value(dateText(v.real)).endObject(); break;
    case T::Data: w.beginObject().key("data").value(base64(v.data)).endObject(); break;
    case T::Array:
      w.beginArray();
      for (auto& item : v.elements) writeValue(w, item);
      w.endArray();
      break;
    case T::Dictionary:
      w.beginObject();
      for (auto& m : v.members) writeValue(w.key(domain::utf8(m.key)), m.value);
      w.endObject();
      break;
  }
}

std::string prefs(const Options& o, const std::vector<std::string>& a) {
  device::Layout l = layoutOf(o);
  if (!exists(l)) fail("no device at " + l.root + ": run `fernloop-device start --root " + l.root + "`");
  std::string sub = a.size() > 1 ? a[1] : "show";
  std::function<void(domain::Value&)> change;
  if (sub == "set" && a.size() == 4) {
    change = [&](domain::Value& d) { d.set(domain::utf16(a[2]), domain::Value::ofUtf8(a[3])); };
  } else if (sub == "set-bool" && a.size() == 4 && (a[3] == "yes" || a[3] == "no")) {
    change = [&](domain::Value& d) { d.set(domain::utf16(a[2]), domain::Value::ofBoolean(a[3] == "yes")); };
  } else if (sub == "unset" && a.size() == 3) {
    change = [&](domain::Value& d) { d.remove(domain::utf16(a[2])); };
  } else if (sub == "show") {
    domain::Value d;
    if (auto r = domain::load(domainOf(l), d); !r) refuse(l, r);
    if (o.json) {
      json::Writer w;
      writeValue(w, d);
      return w.str() + "\n";
    }
    std::string out;
    for (auto& m : d.members) out += "  " + visibleText(m.key) + " = " + describeValue(m.value) + "\n";
    return out.empty() ? "  (nothing set)\n" : out;
  } else {
    fail("usage: prefs set KEY VALUE | prefs set-bool KEY yes|no | prefs unset KEY | prefs show");
  }
  if (auto r = domain::update(domainOf(l), change); !r) refuse(l, r);
  // As the settings pane does: the file first, then the reload notification.
  if (auto c = connect(l, false)) {
    bus::postNotification(*c, bus::Channel::Darwin, "com.tolmaren.fernloop/ReloadPrefs");
    settle(l, *c);
  }
  return "";
}

// ---- faults ---------------------------------------------------------------------------------

std::string fault(const Options& o, const std::vector<std::string>& a) {
  device::Layout l = layoutOf(o);
  if (!exists(l)) fail("no device at " + l.root);
  std::string what = a.size() > 1 ? a[1] : "";
  // A command stand-in, or the Settings app's own program.
  auto commandPath = [&](const std::string& p) {
    if (p == layout::kPreferencesExecutable) return l.preferences();
    std::string all;
    auto tools = l.commands();
    for (size_t i = 0; i < tools.size(); ++i) {
      const char* tool = tools[i];
      if (p == l.commandDevicePath(tool)) return l.command(tool);
      all += (i == 0 ? "" : i + 1 == tools.size() ? " and " : ", ") + l.commandDevicePath(tool);
    }
    fail("the command stand-ins are " + all + "; the Settings app is " + layout::kPreferencesExecutable);
  };
  if (what == "remove-command" && a.size() == 3) {
    fs::remove(commandPath(a[2]));
    return "removed " + a[2] + "\n";
  }
  if (what == "no-exec" && a.size() == 3) {
    ::chmod(commandPath(a[2]).c_str(), 0644);
    return a[2] + " is no longer executable\n";
  }
  if (what == "domain" && a.size() == 3) {
    std::string bytes;
    if (a[2] == "truncated") {
      std::string good = sys::readFile(l.domainFile()).value_or(Node::dictionary().xml());
      bytes = good.substr(0, good.size() / 2);
    } else if (a[2] == "garbage") {
      static const char garbage[] = "\x00\xff garbage \x01\x02 not a property list";
      bytes.assign(garbage, sizeof garbage - 1);
    } else if (a[2] == "wrong-types") {
      Node d = Node::dictionary();
      d.set("item1", Node::integer(42));
      Node list = Node::array();
      list.append(Node::string("WIFI"));
      d.set("item2", std::move(list));
      d.set("enabled", Node::dictionary());
      bytes = d.binary();
    } else {
      fail("fault domain truncated|garbage|wrong-types");
    }
    // Written in place, as a crashed or foreign writer would leave it, then announced.
    std::ofstream(l.domainFile(), std::ios::binary | std::ios::trunc) << bytes;
    if (auto c = connect(l, false)) {
      bus::postNotification(*c, bus::Channel::Darwin, "com.tolmaren.fernloop/ReloadPrefs");
      settle(l, *c);
    }
    return "domain file " + a[2] + "\n";
  }
  if (what == "kill-bus") {
    std::ifstream in(l.busPidFile());
    pid_t pid = 0;
    in >> pid;
    pid_t supervisor = launchdPid(l);
    if (pid <= 0 || ::kill(pid, SIGKILL) != 0) fail("the device's bus daemon is not running");
    // Every host notices on its own and exits; the supervisor, stopping the device, ends last.
    device::waitForExit(supervisor, 10);
    return "killed the bus daemon\n";
  }
  fail("fault remove-command PATH | fault no-exec PATH | fault domain truncated|garbage|wrong-types | fault kill-bus");
}

// ---- commands -------------------------------------------------------------------------------

const char* kHelp =
    "fernloop-device [--root DIR] [--json] COMMAND\n"
    "  create [--ios VERSION] [--rootless | --legacy-tools]   lay out a device root (the Settings\n"
    "                              pages, the tweak, stand-ins), rootful or, with --rootless, under\n"
    "                              var/jb; a Procursus bootstrap's tools, or a rootful one with\n"
    "                              --legacy-tools: the older bootstraps' uicache and sreboot\n"
    "  start [--ios VERSION] [--rootless | --legacy-tools]   create if needed, then start its bus,\n"
    "                              SpringBoard, launchd\n"
    "                              (create and start: --language LANG, the Settings app's texts\n"
    "                              from the panes' LANG.lproj; en for a new device)\n"
    "  stop | status\n"
    "  install FILE.deb            install a package onto the running device as dpkg would (its\n"
    "                              preinst first; what the old install had and it lacks removed),\n"
    "                              then respring; create and start lay this build's own again\n"
    "  prefs set KEY VALUE | prefs set-bool KEY yes|no | prefs unset KEY | prefs show\n"
    "  menu [BUNDLE_ID]            long-press an icon: its shortcut menu as drawn\n"
    "  choose N                    choose entry N of the open menu\n"
    "  settings                    the Settings app's state\n"
    "  open ROW_ID                 tap a row of the Settings app's current page\n"
    "  scroll OFFSET | type TEXT   scroll the current page; type into the search field\n"
    "  flip ROW_ID | fill ROW_ID TEXT | clear ROW_ID   on a settings pane's page: flip a switch,\n"
    "                              replace a text field's text with TEXT as it is, or empty it\n"
    "  longpress ROW_ID [--seconds S]   press a row of the current page\n"
    "  tap BUTTON                  tap a button of the alert shown\n"
    "  screenshot [FILE.png] [--scale N]   draw the screen as it is now into FILE (a new\n"
    "                              screenshot-DATE-TIME.png here without one), N pixels a point (2)\n"
    "  pasteboard | log [PROCESS] [--follow] | wait   log --follow: the lines to come too,\n"
    "                              until interrupted\n"
    "  launch BUNDLE_ID            tap an icon\n"
    "  kill NAME [SIGNAL]          signal one of the device's processes (SpringBoard, Preferences)\n"
    "  post NAME [COUNT]           post a distributed notification COUNT times\n"
    "  fault remove-command PATH | fault no-exec PATH | fault domain truncated|garbage|wrong-types\n"
    "  fault kill-bus              break the device the ways a phone breaks\n"
    "  shell | run SCRIPT\n"
    "  demo [--screenshots DIR] [--scale N]   the demonstration on a device of its own, a\n"
    "                              screenshot of each step into DIR (a new folder without one)\n";

std::string execute(Options o, std::vector<std::string> a);

// The usage of one command: its lines of the help (a line names it first, or after " | "), with
// the lines that continue them.
std::string usageOf(const std::string& cmd) {
  std::stringstream in(kHelp);
  std::string first, out;
  std::getline(in, first);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("    ", 0) == 0) {  // a continuation
      if (inside) out += line + "\n";
      continue;
    }
    inside = false;
    std::string rest = line.substr(2);
    for (size_t at = 0; at != std::string::npos;) {
      size_t bar = rest.find(" | ", at);
      std::string part = rest.substr(at, bar == std::string::npos ? std::string::npos : bar - at);
      if (part.substr(0, part.find(' ')) == cmd) inside = true;
      at = bar == std::string::npos ? bar : bar + 3;
    }
    if (inside) out += line + "\n";
  }
  if (out.empty()) fail("no command " + devicekit::visible(cmd) + "; fernloop-device --help lists them");
  return first + "\n" + out;
}

// The last `limit` bytes of a file, from the start of a line; "" when there is none.
std::string fileTail(const std::string& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  struct stat st {};
  std::string out;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    off_t from = st.st_size > off_t(limit) ? st.st_size - off_t(limit) : 0;
    out.resize(size_t(st.st_size - from));
    ssize_t n = ::pread(fd, out.data(), out.size(), from);
    out.resize(n > 0 ? size_t(n) : 0);
    if (from > 0) out.erase(0, out.find('\n') == std::string::npos ? out.size() : out.find('\n') + 1);
  }
  ::close(fd);
  return out;
}

// What `log` shows: the log's last lines, read from its end (the one before it first, while
// there is room), however long the device has run.
std::string logTail(const device::Layout& l) {
  constexpr size_t kShown = 8 << 20;
  std::string now = fileTail(l.logFile(), kShown);
  return (now.size() < kShown ? fileTail(l.logFile() + ".1", kShown - now.size()) : "") + now;
}

// Whether a log line ("TIME PROCESS[PID]: ...") is the process's.
bool isLineOf(const std::string& line, const std::string& process) {
  size_t name = line.find(' ') + 1, bracket = line.find('[', name);
  return line.compare(name, bracket - name, process) == 0;
}

// Writes the log's lines (one process's, if named) as they are appended, until the process is
// interrupted. A log that shrinks (a new device at the root) is read again from its start.
[[noreturn]] void followLog(const device::Layout& l, const std::string& process) {
  off_t offset = 0;
  std::string partial;
  for (;;) {
    int fd = ::open(l.logFile().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_size < offset) offset = 0, partial.clear();
      char buf[65536];
      for (ssize_t n; (n = ::pread(fd, buf, sizeof buf, offset)) > 0; offset += n) partial.append(buf, size_t(n));
      ::close(fd);
    }
    for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1)) {
      std::string line = partial.substr(0, end);
      if (!process.empty() && !isLineOf(line, process)) continue;
      std::cout << devicekit::visible(line) << "\n";
    }
    std::cout << std::flush;
    ::usleep(100 * 1000);
  }
}

std::string runLines(Options o, std::istream& in, bool echo, bool prompt) {
  std::string all;
  for (std::string line;;) {
    if (prompt) std::cout << "fernloop> " << std::flush;
    if (!std::getline(in, line)) break;
    size_t hash = line.find('#');
    std::string cmd = line.substr(0, hash);
    std::stringstream words(cmd);
    std::vector<std::string> a;
    for (std::string w; words >> std::quoted(w);) a.push_back(w);
    if (a.empty()) continue;
    if (a[0] == "exit" || a[0] == "quit") break;
    if (a[0] == "help") {
      std::cout << kHelp;
      continue;
    }
    if (echo) std::cout << "$ " << cmd.substr(0, cmd.find_last_not_of(" \t") + 1) << "\n";
    try {
      std::cout << execute(o, a) << std::flush;
    } catch (const Failure& f) {
      std::cout << "error: " << devicekit::visible(f.message) << "\n";
      if (!prompt) throw;
    } catch (const std::exception& e) {  // the file system's, as a Failure is reported
      std::cout << "error: " << devicekit::visible(e.what()) << "\n";
      if (!prompt) throw;
    }
  }
  return all;
}

std::string execute(Options o, std::vector<std::string> a) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--root" && i + 1 < a.size()) o.root = a[++i];
    else if (a[i] == "--ios" && i + 1 < a.size()) {
      o.ios = a[++i];
      // A device is one of the versions whose classes the device knows.
      if (!FLIOSVersionIsCovered(o.ios.c_str()))
        fail("no device of iOS " + devicekit::visible(o.ios) + ": the versions are " + FLIOSVersionList());
    }
    else if (a[i] == "--seconds" && i + 1 < a.size()) {
      // A press lasts as long as a finger holds: from nothing to a minute.
      o.seconds = std::atof(a[++i].c_str());
      if (!(o.seconds >= 0 && o.seconds <= 60)) fail("--seconds takes 0 to 60 seconds, not " + devicekit::visible(a[i]));
    }
    else if (a[i] == "--scale" && i + 1 < a.size()) o.scale = std::atof(a[++i].c_str());
    else if (a[i] == "--json") o.json = true;
    else if (a[i] == "--rootless") o.rootless = true;
    else if (a[i] == "--help" || a[i] == "-h") o.help = true;
    else if (a[i] == "--follow") o.follow = true;
    else if (a[i] == "--language" && i + 1 < a.size()) {
      o.language = a[++i];
      // A language names an .lproj folder: letters, and a region or script after "-" or "_".
      bool valid = !o.language.empty() && o.language.size() <= 16 && std::isalpha(static_cast<unsigned char>(o.language[0]));
      for (char ch : o.language) valid = valid && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_');
      if (!valid) fail("no language " + devicekit::visible(o.language) + ": give one as an .lproj folder names it (en, de, pt-BR)");
    }
    else if (a[i] == "--legacy-tools") o.legacyTools = true;
    else rest.push_back(a[i]);
  }
  a = rest;
  if (a.empty()) return kHelp;
  const std::string& cmd = a[0];
  if (cmd == "help") return a.size() >= 2 ? usageOf(a[1]) : kHelp;
  if (o.help) return usageOf(cmd);
  // Every other command but these works on the device root: a root others could change is refused.
  if (cmd != "run" && cmd != "shell" && cmd != "demo") trustRoot(o);
  device::Layout l = layoutOf(o);
  if (cmd == "create") {
    create(o);
    return "created a device at " + l.root + "\n";
  }
  if (cmd == "start") {
    start(o);
    return "device " + l.root + " started (iOS " + device::systemVersion(l) + ")\n";
  }
  if (cmd == "stop") {
    stop(o);
    return "device " + l.root + " stopped\n";
  }
  if (cmd == "status") return status(o);
  if (cmd == "prefs") return prefs(o, a);
  if (cmd == "log") {  // log [PROCESS]: every line, or one process's
    if (o.follow) {
      if (o.json) fail("log --follow writes lines, not JSON");
      followLog(l, a.size() >= 2 ? a[1] : "");
    }
    std::stringstream all(logTail(l));
    std::string out;
    json::Writer w;
    w.beginArray();
    for (std::string line; std::getline(all, line);) {
      if (a.size() >= 2 && !isLineOf(line, a[1])) continue;
      if (o.json) w.value(line);
      else out += devicekit::visible(line) + "\n";
    }
    return o.json ? w.endArray().str() + "\n" : out;
  }
  if (cmd == "pasteboard") {
    if (!exists(l)) fail("no device at " + l.root);
    auto text = sys::readFile(l.pasteboardFile());
    if (o.json) {
      json::Writer w;
      w.beginObject().key("string");
      if (text) w.value(*text);
      else w.null();
      return w.endObject().str() + "\n";
    }
    return "pasteboard: " + (text ? "\"" + devicekit::visible(*text) + "\"" : std::string("(empty)")) + "\n";
  }
  if (cmd == "run" && a.size() == 2) {
    // A script is a file of lines a person wrote: a regular file of a bounded size, read whole
    // before it runs; scripts run scripts only so deep.
    constexpr off_t kMaxScript = 16 << 20;
    constexpr int kMaxScripts = 8;
    if (o.scripts >= kMaxScripts) fail("scripts run scripts " + std::to_string(kMaxScripts) + " deep: " + a[1] + " is not run");
    struct stat st {};
    if (::stat(a[1].c_str(), &st) != 0) fail("cannot read " + a[1] + ": " + strerror(errno));
    if (!S_ISREG(st.st_mode)) fail("cannot run " + a[1] + ": a script is a regular file");
    if (st.st_size > kMaxScript) fail("cannot run " + a[1] + ": a script is at most 16 MiB");
    auto text = sys::readFile(a[1]);
    if (!text || text->size() > size_t(kMaxScript)) fail("cannot read " + a[1]);
    std::istringstream script(*text);
    Options inner = o;
    ++inner.scripts;
    return runLines(inner, script, true, false);
  }
  if (cmd == "shell") return runLines(o, std::cin, false, isatty(0));
  if (cmd == "fault") return fault(o, a);
  auto c = connect(l);
  if (cmd == "wait") {
    settle(l, *c);
    return "";
  }
  if (cmd == "install" && a.size() == 2) {
    device::package::Installed got = installPackage(l, fs::absolute(a[1]).lexically_normal().string());
    // Then SpringBoard starts again with the new files, as a package manager has it done: by the
    // jailbreak's killall.
    std::vector<std::string> env{"FERNLOOP_ROOT=" + l.root};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "FERNLOOP_ROOT=", 14) != 0) env.push_back(*e);
    auto killall = device::package::runProgram(l.command("killall"), {"killall", "SpringBoard"}, &env, l.root);
    if (killall.status != 0)
      fail("installed " + got.name + " " + got.version + ", but SpringBoard could not be resprung: " +
           (killall.out.empty() ? "killall failed" : killall.out.substr(0, killall.out.find_last_not_of('\n') + 1)));
    settle(l, *c);
    return "installed " + got.name + " " + got.version + " (" + got.architecture + ")" +
           (got.previousVersion.empty() ? "" : ", replacing " + got.previousVersion) + "; SpringBoard resprung\n";
  }
  if (cmd == "menu") {
    std::vector<std::string> args{"menu"};
    if (a.size() > 1) args.push_back(a[1]);
    return call(*c, device::kSpringBoardName, args, o.json);
  }
  if (cmd == "screenshot" && a.size() <= 2) {
    if (!(o.scale >= 1 && o.scale <= 4)) fail("--scale takes 1 to 4 pixels to the point");
    return screenshot(o, *c, a.size() == 2 ? a[1] : "");
  }
  if (cmd == "choose" && a.size() == 2) {
    std::string out = call(*c, device::kSpringBoardName, {"choose", a[1]}, o.json);
    settle(l, *c);
    return out;
  }
  if (cmd == "settings") {
    if (!running(*c, device::kPreferencesName))
      return o.json ? json::Writer().beginObject().key("running").value(false).endObject().str() + "\n"
                    : "Settings app: not running\n";
    return call(*c, device::kPreferencesName, {"state"}, o.json);
  }
  auto settings = [&](std::vector<std::string> args, double timeout = 30) {
    if (!running(*c, device::kPreferencesName)) fail("the Settings app is not running: choose one of its items first");
    // A gesture in the Settings app is made with the app in front: the user switches back to it.
    if (running(*c, device::kSpringBoardName)) call(*c, device::kSpringBoardName, {"switch-to", "com.apple.Preferences"}, false);
    std::string out = call(*c, device::kPreferencesName, std::move(args), o.json, timeout);
    settle(l, *c);
    return out;
  };
  if (cmd == "longpress" && a.size() == 2) return settings({"longpress", a[1], std::to_string(o.seconds)}, o.seconds + 30);
  if (cmd == "tap" && a.size() == 2) return settings({"tap", a[1]});
  if (cmd == "open" && a.size() == 2) return settings({"tap-row", a[1]});
  if (cmd == "scroll" && a.size() == 2) return settings({"scroll", a[1]});
  if (cmd == "type" && a.size() == 2) return settings({"type", a[1]});
  if (cmd == "flip" && a.size() == 2) return settings({"flip", a[1]});
  if (cmd == "fill" && a.size() == 3) return settings({"fill", a[1], a[2]});
  if (cmd == "clear" && a.size() == 2) return settings({"clear", a[1]});
  if (cmd == "launch" && a.size() == 2) {
    std::string out = call(*c, device::kSpringBoardName, {"launch", a[1]}, o.json);
    settle(l, *c);
    return out;
  }
  if (cmd == "kill" && a.size() >= 2) {
    int sig = a.size() > 2 ? device::signalNumber(a[2]) : SIGTERM;
    if (!sig) fail("unknown signal " + a[2] + ": give its number or its name (TERM, SEGV, KILL ...)");
    std::string out = call(*c, device::kLaunchdName, {"signal", a[1], std::to_string(sig)}, false);
    // A signal that ends no process (STOP, CONT, ...) leaves nothing under way to wait for; a
    // stopped host would not answer.
    if (device::signalEndsProcess(sig)) settle(l, *c);
    return "";
  }
  if (cmd == "post" && a.size() >= 2) {
    long count = a.size() > 2 ? std::atol(a[2].c_str()) : 1;
    for (long i = 0; i < count; ++i)
      if (!bus::postNotification(*c, bus::Channel::Distributed, a[1])) fail("the bus refused the post");
    settle(l, *c);
    return "posted " + a[1] + " " + std::to_string(count) + " times\n";
  }
  if (cmd == "demo") fail("demo runs on a device of its own: fernloop-device demo");
  fail("unknown command " + cmd + "; `fernloop-device help` lists them");
}

// ---- the demonstration ------------------------------------------------------------------------

// The demonstration's screenshots: one of the screen as each step leaves it, numbered in order
// and named after the step.
struct DemoShots {
  std::string folder;
  double scale = 2;
  std::string step;  // the step under way
  std::vector<std::string> files;
};
// The list, in a screenshot folder, of the pictures the demonstration made there: a later run
// removes those and nothing else.
constexpr const char* kDemoPictures = ".fernloop-demo-pictures";

DemoShots shots;

std::string slug(const std::string& title) {
  std::string out;
  for (unsigned char c : title) {
    if (std::isalnum(c)) out += char(std::tolower(c));
    else if (!out.empty() && out.back() != '-') out += '-';
  }
  // Its first words, up to about 40 letters.
  constexpr size_t kLonger = 40;
  if (size_t cut = out.rfind('-', kLonger); out.size() > kLonger && cut != std::string::npos && cut > 0) out.resize(cut);
  while (!out.empty() && out.back() == '-') out.pop_back();
  return out;
}

void finishStep(Options& o) {
  if (shots.step.empty()) return;
  char number[8];
  std::snprintf(number, sizeof number, "%02zu-", shots.files.size() + 1);
  std::string file = shots.folder + "/" + number + slug(shots.step) + ".png";
  Options quiet = o;
  quiet.json = false;
  quiet.scale = shots.scale;
  // A picture of the same name the demonstration did not make stays: the step has none.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec)))
    fail("the folder " + shots.folder + " has a " + fs::path(file).filename().string() +
         " the demonstration did not make: give it another folder");
  execute(quiet, {"screenshot", file});
  std::ofstream(shots.folder + "/" + kDemoPictures, std::ios::app) << fs::path(file).filename().string() << "\n";
  shots.files.push_back(file);
  shots.step.clear();
}

void step(Options& o, const std::string& title) {
  finishStep(o);
  shots.step = title;
  std::cout << "\n== " << title << " ==\n";
}

void show(Options& o, std::vector<std::string> a) {
  std::string line;
  for (auto& w : a) line += (line.empty() ? "" : " ") + (w.find(' ') != std::string::npos ? "\"" + w + "\"" : w);
  std::cout << "$ fernloop-device " << line << "\n" << execute(o, a) << std::flush;
}

// The folder the screenshots go to: the one given, the pictures an earlier run made there
// removed, or a new one.
std::string screenshotFolder(const std::string& given) {
  if (given.empty()) {
    char tmpl[] = "/tmp/fernloop-demo-screenshots-XXXXXX";
    if (!mkdtemp(tmpl)) fail("cannot make a folder for the screenshots");
    return tmpl;
  }
  std::error_code ec;
  fs::create_directories(given, ec);
  if (!fs::is_directory(given)) fail("cannot make the folder " + given + " for the screenshots");
  std::string folder = fs::absolute(given).lexically_normal().string();
  std::ifstream made(folder + "/" + kDemoPictures);
  for (std::string name; std::getline(made, name);) {
    // Names the demonstration gives, in this folder, and only files: a list someone edited
    // removes nothing else.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.' || fs::path(name).extension() != ".png") continue;
    if (fs::is_regular_file(fs::symlink_status(folder + "/" + name, ec))) fs::remove(folder + "/" + name, ec);
  }
  fs::remove(folder + "/" + kDemoPictures, ec);
  return folder;
}

int runDemo(const std::vector<std::string>& args) {
  std::string folder;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--screenshots" && i + 1 < args.size()) folder = args[++i];
    else if (args[i] == "--scale" && i + 1 < args.size()) shots.scale = std::atof(args[++i].c_str());
    else {
      std::cerr << "usage: fernloop-device demo [--screenshots DIR] [--scale N]\n";
      return 2;
    }
  }
  if (!(shots.scale >= 1 && shots.scale <= 4)) {
    std::cerr << "fernloop-device demo: --scale takes 1 to 4 pixels to the point\n";
    return 2;
  }
  char tmpl[] = "/tmp/fernloop-demo-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  Options o;
  o.root = tmpl;
  // However the demonstration ends (interrupted, terminated, killed), its device and root end too.
  o.owner = getpid();
  int status = 0;
  try {
    shots.folder = screenshotFolder(folder);
    step(o, "A fresh device, iOS 14.4");
    show(o, {"start", "--ios", "14.4"});
    step(o, "The user opens Settings: FernLoop's settings pane has its row on the root page");
    show(o, {"launch", "com.apple.Preferences"});
    show(o, {"open", "FernLoop"});
    show(o, {"settings"});
    show(o, {"prefs", "show"});
    step(o, "An action typed into the pane is in the next menu");
    show(o, {"fill", "Action 1", "General/Keyboard"});
    show(o, {"menu"});
    step(o, "The user types the other actions and flips two switches: actions above the shortcuts, the path finder");
    for (auto [field, v] : std::vector<std::pair<const char*, const char*>>{
             {"Action 2", "WIFI"}, {"Action 3", "home"}, {"Action 4", "search"}, {"Action 5", "respring"},
             {"Action 6", "safe mode"}, {"Action 7", "DISPLAY/TEXT_SIZE"}})
      show(o, {"fill", field, v});
    show(o, {"flip", "Show my actions above the Settings shortcuts"});
    show(o, {"flip", "Path Finder"});
    show(o, {"settings"});
    step(o, "What the pane wrote: the keys the user set, nothing else");
    show(o, {"prefs", "show"});
    step(o, "Long-press the Settings icon: stock items, then FernLoop's, titles in display form");
    show(o, {"menu"});
    step(o, "Other icons keep their own menus");
    show(o, {"menu", "com.apple.mobilesafari"});
    step(o, "\"Keyboard\" opens prefs:root=General&path=Keyboard in the Settings app");
    show(o, {"menu"});
    show(o, {"choose", "5"});
    show(o, {"settings"});
    step(o, "\"home\" takes the Settings app back to its root page");
    show(o, {"menu"});
    show(o, {"choose", "7"});
    show(o, {"settings"});
    step(o, "Path finder: a long press on a row shows its identifier");
    show(o, {"open", "DISPLAY"});
    show(o, {"longpress", "TEXT_SIZE", "--seconds", "0.5"});
    show(o, {"settings"});
    step(o, "\"Copy ID\" puts the identifier on the pasteboard");
    show(o, {"tap", "Copy ID"});
    show(o, {"pasteboard"});
    step(o, "\"search\", a page deep: home, then the search field focused with its text selected");
    show(o, {"menu"});
    show(o, {"choose", "8"});
    show(o, {"settings"});
    step(o, "Back in the pane, each change shows in the next menu, without a respring");
    show(o, {"open", "FernLoop"});
    show(o, {"flip", "Hide the Settings shortcuts"});
    show(o, {"menu"});
    show(o, {"flip", "Show my actions in reverse order"});
    show(o, {"menu"});
    show(o, {"clear", "Action 7"});
    show(o, {"menu"});
    step(o, "FernLoop switched off: the Settings icon has its own shortcuts only; switched on again");
    show(o, {"flip", "Enabled"});
    show(o, {"menu"});
    show(o, {"flip", "Enabled"});
    show(o, {"menu"});
    step(o, "\"respring\" restarts SpringBoard; the items are still there");
    show(o, {"choose", "2"});
    show(o, {"status"});
    show(o, {"menu"});
    step(o, "\"safe mode\" crashes SpringBoard into safe mode: no tweaks, stock items only");
    show(o, {"choose", "1"});
    show(o, {"status"});
    show(o, {"menu"});
    step(o, "What the device saw");
    show(o, {"log"});
  } catch (const Failure& f) {
    std::cerr << "demo failed: " << f.message << "\n";
    status = 1;
  }
  try {
    if (status == 0) finishStep(o);
    step(o, "Done");
    shots.step.clear();
    show(o, {"stop"});
  } catch (const Failure& f) {
    std::cerr << "stopping the demo device: " << f.message << "\n";
    status = 1;
  }
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  if (!shots.files.empty())
    std::cout << "\nA screenshot of each step, " << shots.files.size() << " pictures in order: " << shots.folder << "/\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A file too large for the limit is a failed write, reported as one, not the end of the
  // command with its temporary file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  Options o;
  o.root = defaultRoot();
  if (!args.empty() && args[0] == "launchd") return device::launchdMain({args.begin() + 1, args.end()});
  // Help is asked before anything is done: `demo --help` runs no demonstration.
  bool help = args.empty();
  for (auto& x : args) help = help || x == "--help" || x == "-h";
  if (!args.empty() && args[0] == "demo" && !help) return runDemo(args);
  try {
    std::cout << execute(o, args);
    return 0;
  } catch (const Failure& f) {
    std::cerr << "fernloop-device: " << devicekit::visible(f.message) << "\n";
    return 1;
  } catch (const std::exception& e) {  // the file system refused something: said, not aborted
    std::cerr << "fernloop-device: " << devicekit::visible(e.what()) << "\n";
    return 1;
  }
}
