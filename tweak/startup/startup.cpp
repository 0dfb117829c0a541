// startup.cpp — the library's load-time entry: the three start-up routines and the role test;
// SpringBoard's rows are those of the running generation.
#include "config/config.h"
#include "hooks/table.h"
#include "settings/settings.h"

namespace {

// The process name: the last path component of the process's first launch argument, as UTF-8.
// It is read once at load, and each routine's role test compares it with its own name as bytes:
// in a process the library does not act in, that is all the start-up does, so it makes no
// string objects of its own (no path component, no name of a class or a process) and sends no comparison.
// UTF-8 of valid text is one to one with its UTF-16 code units, so equal bytes are the exact,
// case-sensitive equality of the two strings; an argument that is not valid text, or whose
// name alone does not fit the buffer, is longer than or different from every name compared.
struct ProcessName {
  char text[256] = {};
  bool known = false;
};

// The last path component in place: trailing "/" set aside, then the text after the last "/";
// "/" alone stays "/".
const char* lastComponent(char* path) {
  // One pass: where the last "/" is, where the last "/" of a run that ends the text begins.
  char* component = path;
  char* end = path;
  bool inTrailingSlashes = false;
  char* trailing = nullptr;
  for (; *end; ++end) {
    if (*end == '/') {
      if (!inTrailingSlashes) trailing = end, inTrailingSlashes = true;
    } else {
      if (inTrailingSlashes) component = end;
      inTrailingSlashes = false;
    }
  }
  if (inTrailingSlashes) {
    if (trailing == path) return "/";  // nothing but slashes
    *trailing = '\0';
  }
  return component;
}

ProcessName processName() {
  ProcessName name;
  // The runtime's own lookup by name answers what NSClassFromString does, without a string
  // object made for the name.
  Class processInfoClass = objc_getClass("NSProcessInfo");
  // Unowned answers, kept alive by the load's pool: no reference is taken or given up. The list
  // is NSProcessInfo's own, whose class says it answers one.
  id info = send<"processInfo", id>(classObject(processInfoClass));
  auto* args = reinterpret_cast<NSArray*>(send<"arguments", id>(info));
  if (ns::count(args) == 0) return name;
  // The class test is a message, through the runtime calls the sends have bound already: a
  // walk of the class chain would bind two more of the runtime's functions in every process.
  id firstObject = ns::objectAtIndex(args, 0);
  if (!send<"isKindOfClass:", BOOL>(firstObject, classObject(classOf<NSString>()))) return name;
  auto* first = reinterpret_cast<NSString*>(firstObject);
  char path[1024];
  const char* component = nullptr;
  if (ns::getUTF8(first, path, sizeof path)) {
    component = lastComponent(path);
  } else {
    // A path too long for the buffer: Foundation takes the component.
    Ref<NSString> last = ns::lastPathComponent(first);
    if (ns::getUTF8(last, path, sizeof path)) component = path;
  }
  if (!component) return name;
  for (size_t i = 0; i < sizeof name.text; ++i)
    if (!(name.text[i] = component[i])) {
      name.known = true;
      break;
    }
  return name;
}

bool processIs(const ProcessName& process, const char* name) {
  if (!process.known) return false;
  const char* p = process.text;
  while (*p && *p == *name) ++p, ++name;
  return *p == *name;
}

void initSpringBoardSide(const ProcessName& process) {
  if (!processIs(process, "SpringBoard")) return;
  bindSpringBoardPreferences();
  reloadItemsList();
  subscribeItemsListToReload();
  installRows(Routine::SpringBoard, runningGeneration());
}

void initPathFinder(const ProcessName& process) {
  if (!processIs(process, "Preferences")) return;
  bindPathFinderPreferences();
  installRows(Routine::PathFinder, Generation::Any);
}

void initSettingsActions(const ProcessName& process) {
  if (!processIs(process, "Preferences")) return;
  createSettingsPreferences();
  installRows(Routine::SettingsActions, Generation::Any);
  setupActionsListeners();
}

// One initialiser calls the routines in their fixed order: separate constructors are not
// reliably ordered across translation units. The loader runs it with no autorelease pool in
// force, so it brings its own for what the platform hands back unowned.
__attribute__((constructor)) void fernLoopLoad() {
  AutoreleasePool pool;
  // The name lives on this frame: a static would be one more page of the library's data
  // written in every process.
  const ProcessName name = processName();
  initSpringBoardSide(name);
  initPathFinder(name);
  initSettingsActions(name);
}

}  // namespace
