// common.cpp — device layout, device log, host start.
#include "common.h"
#include "devicekit/json.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "devicekit/run_loop.h"
#include "devicekit/sys.h"
#include "devicekit/safe_fs.h"
#include "devicekit/text.h"

// Resolves this process's device root once and builds the rest on it: log lines go to that
// device's log file under the current process name, and openBus sets the name before it connects,
// so that later lines carry it. A log line that cannot be written is dropped silently, while a
// missing or lost bus ends the process.
extern char** environ;

namespace device {

namespace {
std::string& processName() {
  static std::string name = "fernloop";
  return name;
}
}  // namespace

// Read on the first call and kept for the life of the process, so a later change of the device
// root has no effect here.
const Layout& here() {
  static Layout layout = layout::read(sys::deviceRoot());
  return layout;
}

void setProcessName(std::string name) { processName() = std::move(name); }

void log(const std::string& message) {
  const Layout& l = here();
  if (l.root.empty()) return;
  timeval tv;
  gettimeofday(&tv, nullptr);
  tm parts;
  localtime_r(&tv.tv_sec, &parts);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld", parts.tm_hour, parts.tm_min, parts.tm_sec,
                long(tv.tv_usec / 1000));
  // Escaped, so that what a message quotes (a title, a search text) can never forge a line.
  std::string line = std::string(stamp) + " " + processName() + "[" + std::to_string(getpid()) + "]: " +
                     devicekit::visible(message) + "\n";
  // One write of an O_APPEND file per line, so lines of several processes never interleave.
  int fd = sys::openLog(l.logFile());
  if (fd < 0) return;
  (void)!::write(fd, line.data(), line.size());
  // A log past its size goes to device.log.1 (the one before it is dropped), long before it is
  // past what `log` reads. Each line opens the log anew, so the next line starts the new one.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > off_t(kLogRotateSize)) ::rename(l.logFile().c_str(), (l.logFile() + ".1").c_str());
  ::close(fd);
}

std::string systemVersion(const Layout& layout) { return layout::infoValue(layout, "SystemVersion").value_or("14.4"); }
std::string language(const Layout& layout) { return layout::infoValue(layout, "Language").value_or("en"); }

namespace {

struct Model {
  const char* type;
  const char* name;
};
// The iPhone X shipped with iOS 11 and ends at 16; the 7th-generation iPad (A10) shipped with
// iPadOS 13 and runs 17.
constexpr Model kModels[] = {{"iPhone10,6", "iPhone X"}, {"iPhone10,3", "iPhone X"},
                             {"iPad7,11", "iPad (7th generation)"}, {"iPad7,12", "iPad (7th generation)"}};

const Model* modelOf(const std::string& type) {
  for (const Model& m : kModels)
    if (type == m.type) return &m;
  return nullptr;
}

}  // namespace

std::string productTypeFor(const std::string& version, const std::optional<std::string>& kept) {
  if (kept && !modelOf(*kept)) return *kept;
  return std::atoi(version.c_str()) >= 17 ? "iPad7,11" : "iPhone10,6";
}

std::string productName(const std::string& productType) {
  const Model* m = modelOf(productType);
  return m ? m->name : productType;
}

std::string productType(const Layout& layout) {
  return productTypeFor(systemVersion(layout), layout::infoValue(layout, "ProductType"));
}

bus::Connection& openBus(const std::string& name) {
  setProcessName(name);
  ::signal(SIGXFSZ, SIG_IGN);  // a write past the file size limit fails and is reported
  std::string error;
  static std::unique_ptr<bus::Connection> conn = bus::Connection::open(bus::addressForRoot(here().root), &error);
  if (!conn) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
    std::exit(3);
  }
  conn->attachToRunLoop([name] {
    std::fprintf(stderr, "%s: the device bus is gone; exiting\n", name.c_str());
    log("the device bus is gone; exiting");
    std::_Exit(3);
  });
  return *conn;
}

bool writeFileAtomically(const std::string& path, const std::string& bytes, int mode) {
  std::error_code ec;
  std::filesystem::path file(path);
  // ec is not read: if the folder is still missing, the open below fails and the result is false.
  std::filesystem::create_directories(file.parent_path(), ec);
  std::string folder = file.parent_path().string();
  safe_fs::Dir dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), folder);
  return dir && safe_fs::writeFile(dir, file.filename().string(), bytes, mode_t(mode), nullptr);
}

}  // namespace device

namespace device {

namespace {
// The layout of the tweak's exported report: four words per row, as the tweak defines it.
struct ExportedOutcome {
  const char* className;
  char side;
  const char* selector;
  const char* outcome;
};
}  // namespace

std::vector<HookOutcome> hookOutcomes() {
  std::vector<HookOutcome> out;
  auto* rows = static_cast<const ExportedOutcome*>(dlsym(RTLD_DEFAULT, "fernLoopHookOutcomes"));
  auto* count = static_cast<const size_t*>(dlsym(RTLD_DEFAULT, "fernLoopHookOutcomeCount"));
  if (!rows || !count) return out;
  for (size_t i = 0; i < *count; ++i) {
    const ExportedOutcome& r = rows[i];
    if (!r.className || !r.selector || !r.outcome) continue;
    out.push_back({std::string(1, r.side) + "[" + r.className + " " + r.selector + "]", r.outcome});
  }
  return out;
}

std::string hookOutcomesJson() {
  json::Writer w;
  w.beginArray();
  for (auto& h : hookOutcomes()) w.beginObject().key("row").value(h.row).key("outcome").value(h.outcome).endObject();
  return w.endArray().str() + "\n";
}

void logHookOutcomes() {
  auto outcomes = hookOutcomes();
  if (outcomes.empty()) return;
  size_t live = 0;
  for (auto& o : outcomes) live += o.outcome == "live";
  log("FernLoop hooks: " + std::to_string(live) + " live, " + std::to_string(outcomes.size() - live) + " skipped");
  for (auto& o : outcomes)
    if (o.outcome != "live") log("  " + o.row + " " + o.outcome);
}

}  // namespace device
