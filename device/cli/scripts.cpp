// scripts.cpp — commands from a file or a person: `run`, `shell`, the headings of a script's
// steps, and the demonstration, a script run on a device of its own with a screenshot of each
// step.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "cli.h"
#include "devicekit/sys.h"
#include "devicekit/text.h"

namespace fs = std::filesystem;

namespace cli {

namespace {

// Runs the lines of `in`, each a command line ("# ..." a comment); with `echo`, each is written
// as "$ LINE" before what it prints (a step's heading is its own echo). At a prompt a failure is
// said and the next line read; else it ends the run.
void runLines(const Options& o, std::istream& in, bool echo, bool prompt) {
  for (std::string line;;) {
    if (prompt) std::cout << "fernloop> " << std::flush;
    if (!std::getline(in, line)) break;
    std::string cmd = line.substr(0, line.find('#'));
    std::stringstream words(cmd);
    std::vector<std::string> a;
    for (std::string w; words >> std::quoted(w);) a.push_back(w);
    if (a.empty()) continue;
    if (a[0] == "exit" || a[0] == "quit") break;
    if (echo && a[0] != "step") std::cout << "$ " << cmd.substr(0, cmd.find_last_not_of(" \t") + 1) << "\n";
    try {
      // A script runs on the device it was started on: a line cannot reach another.
      if (std::find(a.begin(), a.end(), "--root") != a.end())
        fail("a script's line cannot name a device (--root): it runs on the device the script runs on");
      std::cout << execute(o, a) << std::flush;
    } catch (const Failure& f) {
      std::cout << "error: " << devicekit::visible(f.message) << "\n";
      if (!prompt) throw;
    } catch (const std::exception& e) {  // the file system's, as a Failure is reported
      std::cout << "error: " << devicekit::visible(e.what()) << "\n";
      if (!prompt) throw;
    }
  }
}

// A script is a file of lines a person wrote: a regular file of a bounded size, read whole before
// it runs; scripts run scripts only so deep.
std::string readScript(const Options& o, const std::string& file) {
  constexpr off_t kMaxScript = 16 << 20;
  constexpr int kMaxScripts = 8;
  if (o.scripts >= kMaxScripts) fail("scripts run scripts " + std::to_string(kMaxScripts) + " deep: " + file + " is not run");
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) fail("cannot read " + file + ": " + strerror(errno));
  if (!S_ISREG(st.st_mode)) fail("cannot run " + file + ": a script is a regular file");
  if (st.st_size > kMaxScript) fail("cannot run " + file + ": a script is at most 16 MiB");
  auto text = sys::readFile(file);
  if (!text || text->size() > size_t(kMaxScript)) fail("cannot read " + file);
  return *text;
}

// ---- the demonstration's screenshots ----------------------------------------------------------

// One of the screen as each step leaves it, numbered in order and named after the step; none
// outside the demonstration.
struct DemoShots {
  bool taking = false;
  std::string folder;
  double scale = 2;
  std::string step;  // the step under way
  std::vector<std::string> files;
};
DemoShots shots;

// The list, in a screenshot folder, of the pictures the demonstration made there: a later run
// removes those and nothing else.
constexpr const char* kDemoPictures = ".fernloop-demo-pictures";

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

// The picture of the step under way, as the screen is now. A step that leaves the device stopped
// has none.
void finishStep(const Options& o) {
  if (!shots.taking || shots.step.empty()) return;
  std::string title = std::move(shots.step);
  shots.step.clear();
  device::Layout l = layoutOf(o);
  auto c = exists(l) ? connect(l, false) : nullptr;
  if (!c || !running(*c, device::kLaunchdName)) return;
  char number[8];
  std::snprintf(number, sizeof number, "%02zu-", shots.files.size() + 1);
  std::string file = shots.folder + "/" + number + slug(title) + ".png";
  // A picture of the same name the demonstration did not make stays: the step has none.
  std::error_code ec;
  if (fs::exists(fs::symlink_status(file, ec)))
    fail("the folder " + shots.folder + " has a " + fs::path(file).filename().string() +
         " the demonstration did not make: give it another folder");
  Options quiet = o;
  quiet.json = false;
  quiet.scale = shots.scale;
  execute(quiet, {"screenshot", file});
  std::ofstream(shots.folder + "/" + kDemoPictures, std::ios::app) << fs::path(file).filename().string() << "\n";
  shots.files.push_back(file);
}

// The folder the screenshots go to: the one given, the pictures an earlier run made there
// removed, or a new one.
std::string screenshotFolder(const std::string& given) {
  if (given.empty()) {
    char tmpl[] = "/tmp/fernloop-demo-screenshots-XXXXXX";
    if (!mkdtemp(tmpl)) fail(std::string("cannot make a folder for the screenshots: ") + strerror(errno));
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

}  // namespace

std::string helpCommand(Invocation& in) { return in.a.size() >= 2 ? usageOf(in.a[1]) : help(); }

std::string runCommand(Invocation& in) {
  std::istringstream script(readScript(in.o, in.a[1]));
  Options inner = in.o;
  ++inner.scripts;
  runLines(inner, script, true, false);
  return "";
}

std::string shellCommand(Invocation& in) {
  runLines(in.o, std::cin, false, isatty(0));
  return "";
}

std::string stepCommand(Invocation& in) {
  finishStep(in.o);
  shots.step = in.a[1];
  return "\n== " + in.a[1] + " ==\n";
}

// The demonstration: its script (demo.script beside this file) on a device of its own, in a new
// folder that goes when it ends, and a screenshot of each step. However it ends (interrupted,
// terminated, killed), its device and root end too: the device's supervisor watches this process.
std::string demoCommand(Invocation& in) {
  if (in.o.scripts > 0) fail("demo runs on a device of its own: fernloop-device demo");
  char tmpl[] = "/tmp/fernloop-demo-XXXXXX";
  if (!mkdtemp(tmpl)) fail(std::string("cannot make a folder for the demonstration's device: ") + strerror(errno));
  Options o = in.o;
  o.root = tmpl;
  o.owner = getpid();
  o.json = false;
  shots = DemoShots{};
  shots.scale = in.o.scale;
  std::string failure;
  try {
    shots.folder = screenshotFolder(in.o.screenshots);
    shots.taking = true;
    std::istringstream script(readScript(o, FERNLOOP_DEMO_SCRIPT));
    ++o.scripts;
    runLines(o, script, true, false);
    finishStep(o);
  } catch (const Failure& f) {
    failure = f.message;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  shots.taking = false;
  try {
    if (device::Layout l = layoutOf(o); exists(l)) stopDevice(l);
  } catch (const Failure& f) {
    if (failure.empty()) failure = "stopping its device: " + f.message;
  }
  std::error_code ec;
  fs::remove_all(tmpl, ec);
  if (!shots.files.empty())
    std::cout << "\nA screenshot of each step, " << shots.files.size() << " pictures in order: " << shots.folder << "/\n";
  if (!failure.empty()) fail("the demonstration failed: " + failure);
  return "";
}

}  // namespace cli
