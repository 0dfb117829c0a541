// screen.cpp — the screen drawn: SpringBoard's and the Settings app's state, laid out and
// painted as the phone shows it, into a PNG file.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <stdexcept>

#include "cli.h"
#include "devicekit/json.h"
#include "devicekit/safe_fs.h"
#include "devicekit/text.h"
#include "screen/draw_module.h"
#include "screen/layout.h"
#include "screen/png.h"
#include "screen/state.h"
#include "text.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// What the screen shows now, from SpringBoard's state and, while it runs, the Settings app's.
screen::State screenState(const device::Layout& l, bus::Connection& c) {
  screen::State none;
  if (!running(c, device::kSpringBoardName)) {
    none.dark = true;  // between two SpringBoards: nothing is drawn
    return none;
  }
  auto board = answerOf(call(c, device::kSpringBoardName, {"state"}), answers::springBoardOf, "SpringBoard");
  std::optional<answers::SettingsApp> app;
  if (running(c, device::kPreferencesName))
    app = answerOf(call(c, device::kPreferencesName, {"state"}), answers::settingsAppOf, "the Settings app");
  screen::State state = screen::fromDevice(board, app ? &*app : nullptr);
  // A row's icon is a file of the device: drawn from where the device keeps it here.
  if (state.settings)
    for (auto& row : state.settings->rows)
      if (!row.icon.empty()) row.icon = row.icon.front() == '/' && row.icon.find("..") == std::string::npos ? l.root + row.icon : "";
  return state;
}

// The drawing, from its library: loaded by the commands that draw, and by no other.
screen::ShotFunction drawing() {
  void* library = ::dlopen(FERNLOOP_SCREEN_DRAW, RTLD_NOW | RTLD_LOCAL);
  if (!library) fail(std::string("cannot load the screen's drawing: ") + ::dlerror());
  auto fn = reinterpret_cast<screen::ShotFunction>(::dlsym(library, screen::kShotFunctionName));
  if (!fn) fail(std::string("cannot load the screen's drawing: ") + FERNLOOP_SCREEN_DRAW + " has no " + screen::kShotFunctionName);
  return fn;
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

}  // namespace


// screenshot [FILE.png]: the screen drawn into FILE (a new file in the current folder without
// one); with --json, the file, its size in pixels and the layout it was drawn from.
std::string screenshotCommand(Invocation& in) {
  const Options& o = in.o;
  bus::Connection& c = *in.bus;
  std::string file = in.arg(1);
  if (file.empty()) file = newScreenshotName();
  static const screen::ShotFunction shot = drawing();
  screen::Layout layout;
  std::string png, error;
  if (!shot(screenState(in.l, c), o.scale, &layout, &png, &error)) fail(error);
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
    if (e.shape == screen::Shape::Symbol) w.key("symbol").value(e.text);
    if (!e.variant.empty()) w.key("variant").value(e.variant);
    w.endObject();
  }
  return w.endArray().endObject().str() + "\n";
}

}  // namespace cli
