// support.h — test fixtures: a private device root, domain files, loading the library into the
// test's own process under a chosen launch argument, and a trace of messages.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/foundation.h"
#include "host/notify.h"
#include "host/plist.h"
#include "devicekit/run_loop.h"
#include "devicekit/layout.h"

namespace test {

// A fresh device root for this process, removed afterwards.
class DeviceRoot {
 public:
  DeviceRoot();
  ~DeviceRoot();
  const std::string& path() const { return path_; }
  // `path`: a device path ("/usr/bin/killall") or one relative to the root.
  void write(const std::string& path, const std::string& bytes, int mode = 0644) const;
  layout::Layout layout() const { return layout::Layout{path_}; }

 private:
  std::string path_;
};

Ref<NSString> str(std::string_view utf8);
StrongId boolean(bool b);
StrongId number(long long n);
// A dictionary from key/value pairs.
Ref<NSDictionary> dict(std::vector<std::pair<std::string, StrongId>> entries);
Ref<NSArray> array(std::vector<StrongId> items);
// The strings of a list, as UTF-8.
std::vector<std::string> strings(const NSArray* list);

// Writes the domain file of com.tolmaren.fernloop (XML unless told otherwise).
void writeDomain(const DeviceRoot& root, const NSDictionary* domain, bool binary = false);
void writeDomainBytes(const DeviceRoot& root, const std::string& bytes);
// Posts com.tolmaren.fernloop/ReloadPrefs and lets the run loop deliver it.
void postReload();

// Sets this process's launch arguments and system version, then loads the library; its
// start-up routines run inside this call. Returns the handle.
void* loadLibrary(std::vector<std::string> arguments, const std::string& systemVersion = "14.4");
inline void* loadLibrary(const std::string& firstArgument, const std::string& systemVersion = "14.4") {
  return loadLibrary(std::vector<std::string>{firstArgument}, systemVersion);
}
constexpr const char* kSpringBoard = layout::kSpringBoardExecutable;
constexpr const char* kPreferences = layout::kPreferencesExecutable;
// An exported symbol of the loaded library.
void* symbol(const char* name);
template <class T>
T& global(const char* name) {
  return *static_cast<T*>(symbol(name));
}

// An ordered record of what fixtures saw.
std::vector<std::string>& trace();

}  // namespace test

#include <substrate.h>

namespace test {

inline std::string describe(signed char b) { return b ? "YES" : "NO"; }
inline std::string describe(long v) { return std::to_string(v); }
inline std::string describe(double v) { return std::to_string(v); }
inline std::string describe(SEL s) { return sel_getName(s); }
inline std::string describe(id o) { return o ? class_getName(object_getClass(o)) : "nil"; }

// Hooks one method of one class so that each call leaves "Class selector args..." in trace()
// before the original runs. One instantiation per selector and signature: trace each on one
// class only, or give a distinct Tag.
template <SelectorLiteral S, class R, class... A>
struct Traced {
  static inline R (*orig)(id, SEL, A...) = nullptr;
  static R hook(id self, SEL cmd, A... args) {
    std::string line = std::string(class_getName(object_getClass(self))) + " " + S.text;
    ((line += " " + describe(args)), ...);
    trace().push_back(line);
    return orig(self, cmd, args...);
  }
  static void on(Class cls) {
    MSHookMessageEx(cls, sel_registerName(S.text), reinterpret_cast<IMP>(hook), reinterpret_cast<IMP*>(&orig));
  }
};

}  // namespace test
