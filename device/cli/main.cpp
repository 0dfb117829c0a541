// main.cpp — fernloop-device: creates, starts and drives a simulated device. The options are
// read here, anywhere among the words; each command is a row of the table (table.cpp) and its
// handler is in the file of its group.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <iostream>

#include "cli.h"
#include "devicekit/sys.h"
#include "devicekit/text.h"
#include "ios_versions.h"
#include "launchd/launchd.h"

namespace cli {

namespace {

// In the user's own home, never in a folder others can write to; "" when there is no home.
std::string defaultRoot() {
  if (const char* r = std::getenv("FERNLOOP_DEVICE_ROOT"); r && *r) return r;
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) home = h;
  else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) home = pw->pw_dir;
  return home.empty() ? "" : home + "/.fernloop/device";
}

// The words that are no option, the options taken into `o`.
std::vector<std::string> readOptions(Options& o, const std::vector<std::string>& a) {
  std::vector<std::string> rest;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == "--root" && i + 1 < a.size()) {
      o.root = a[++i];
      if (o.root.empty()) fail("--root names no folder: give the device's folder (--root DIR)");
    }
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
    else if (a[i] == "--scale" && i + 1 < a.size()) {
      o.scale = std::atof(a[++i].c_str());
      if (!(o.scale >= 1 && o.scale <= 4)) fail("--scale takes 1 to 4 pixels to the point");
    }
    else if (a[i] == "--screenshots" && i + 1 < a.size()) o.screenshots = a[++i];
    else if (a[i] == "--json") o.json = true;
    else if (a[i] == "--rootless") o.rootless = true;
    else if (a[i] == "--help" || a[i] == "-h") o.help = true;
    else if (a[i] == "--follow") o.follow = true;
    else if (a[i] == "--language" && i + 1 < a.size()) {
      o.language = a[++i];
      // A language names an .lproj folder: letters, and a region or script after "-" or "_".
      bool valid = !o.language.empty() && o.language.size() <= 16 && std::isalpha(static_cast<unsigned char>(o.language[0]));
      for (char ch : o.language) valid = valid && (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_');
      // Quoted up to a few dozen letters: an answer is never longer than what it answers.
      std::string shown = o.language.size() > 40 ? devicekit::visible(o.language.substr(0, 40)) + "... (" +
                                                        std::to_string(o.language.size()) + " bytes)"
                                                  : devicekit::visible(o.language);
      if (!valid) fail("no language " + shown + ": give one as an .lproj folder names it (en, de, pt-BR)");
    }
    else if (a[i] == "--jailbreak" && i + 1 < a.size()) {
      o.jailbreak = a[++i];
      if (!layout::findJailbreak(o.jailbreak)) {
        std::string names;
        for (const layout::Jailbreak& j : layout::jailbreaks()) names += std::string(names.empty() ? "" : ", ") + j.name;
        fail("no jailbreak " + devicekit::visible(o.jailbreak) + ": the jailbreaks are " + names);
      }
    }
    else rest.push_back(a[i]);
  }
  return rest;
}

}  // namespace

std::string execute(Options o, std::vector<std::string> words) {
  const std::vector<std::string> a = readOptions(o, words);
  if (a.empty()) return help();
  if (o.help) return usageOf(a[0]);
  const Command* command = findCommand(a[0]);
  if (!command) fail("unknown command " + devicekit::visible(a[0]) + "; `fernloop-device help` lists them");
  if (a.size() - 1 < command->fewest || a.size() - 1 > command->most) fail("usage: fernloop-device " + std::string(command->usage));
  if (command->needs & kTrustedRoot) trustRoot(o);
  device::Layout l;
  if (command->needs & kTrustedRoot) {
    if (command->needs & kRootAlone && o.jailbreak.empty() && !o.rootless) l.root = rootPath(o);
    else l = layoutOf(o);
  }
  Invocation inv{o, a, l};
  std::unique_ptr<bus::Connection> connection;
  if (command->needs & kRunningDevice) inv.bus = (connection = connect(inv.l)).get();
  std::string out = command->run(inv);
  if (command->needs & kSettle) settle(inv.l, *inv.bus);
  return out;
}

}  // namespace cli

int main(int argc, char** argv) {
  // A file too large for the limit is a failed write, reported as one, not the end of the
  // command with its temporary file left behind.
  ::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  cli::Options o;
  o.root = cli::defaultRoot();
  if (!args.empty() && args[0] == "launchd") return device::launchdMain({args.begin() + 1, args.end()});
  try {
    std::cout << cli::execute(o, args);
    return 0;
  } catch (const cli::Failure& f) {
    std::cerr << "fernloop-device: " << devicekit::visible(f.message) << "\n";
    return 1;
  } catch (const std::exception& e) {  // the file system refused something: said, not aborted
    std::cerr << "fernloop-device: " << devicekit::visible(e.what()) << "\n";
    return 1;
  }
}
