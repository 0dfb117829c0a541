// gnustep_fixture.h — fixtures of the tests that run the tweak on GCC's Objective-C runtime and GNUstep
// Base through the one backend: a private device root, domain files, loading the library into
// the test's own process under a chosen launch argument and iOS version, objects made and read
// through the platform interface, and a trace of messages.
#pragma once

#include <gtest/gtest.h>

#include <HostInterface.hpp>
#include <foundation.h>
#include <substrate.h>

#include <string>
#include <vector>

namespace test {

// Device paths the tests name.
constexpr const char* kSpringBoard = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";
constexpr const char* kPreferences = "/Applications/Preferences.app/Preferences";
constexpr const char* kDomainFile = "/var/mobile/Library/Preferences/com.tolmaren.fernloop.plist";

// A fresh device root for this process (FERNLOOP_ROOT), removed afterwards.
class DeviceRoot {
 public:
  DeviceRoot();
  ~DeviceRoot();
  const std::string& path() const { return path_; }
  // `path`: a device path ("/usr/bin/killall") or one relative to the root.
  void write(const std::string& path, const std::string& bytes, int mode = 0644) const;

 private:
  std::string path_;
};

Ref<NSString> str(std::string_view utf8);
// A string of exactly these UTF-16 code units (-initWithCharacters:length:, which keeps every unit
// as Apple's does once the Foundation layer is in place: a leading U+FEFF, a lone surrogate).
Ref<NSString> units(std::u16string_view units);
std::string utf8(const NSString* s);
std::string utf8(id s);
std::u16string unitsOf(const NSString* s);
StrongId boolean(bool b);
StrongId number(long n);
// A dictionary from key/value pairs.
Ref<NSDictionary> dict(std::vector<std::pair<std::string, StrongId>> entries);
Ref<NSArray> array(std::vector<StrongId> items);
// The strings of a list, as UTF-8; "<not a string>" for anything else.
std::vector<std::string> strings(ns::ListArg list);
// The name of an object's class; "nil" for nil.
std::string className(id obj);
// A class by its name (nil when there is none), one made with +new, one allocated with +alloc
// and not yet initialised.
Class named(const char* cls);
StrongId make(const char* cls);
StrongId allocate(const char* cls);

// The message of a line GNUstep's NSLog hands its printer (_NSLog_printf_handler): what follows
// the date and the process ("2027-01-03 18:06:27.123 probe[812:812] "), its newline included. A
// line that does not start so is returned as it is.
std::string loggedMessage(const std::string& printed);

// Writes the domain file of com.tolmaren.fernloop (XML unless told otherwise).
void writeDomain(const DeviceRoot& root, const NSDictionary* domain, bool binary = false);
void writeDomainBytes(const DeviceRoot& root, const std::string& bytes);
// Posts com.tolmaren.fernloop/ReloadPrefs and lets the main loop deliver it.
void postReload();
// Runs the main loop until nothing is left to do now.
void runLoop();
// Moves the main loop's manual clock (switched on for every test) forward.
void advance(double seconds);

// Makes this process's stand-in classes those of one iOS version (ios_versions.def), once per
// process: a test that makes platform objects before it loads the library names its version
// first.
void useVersion(const std::string& systemVersion);
// Sets this process's launch arguments and iOS version, then loads the library; its start-up
// routines run inside this call. Returns the handle.
void* loadLibrary(std::vector<std::string> arguments, const std::string& systemVersion = "14.4");
inline void* loadLibrary(const std::string& firstArgument, const std::string& systemVersion = "14.4") {
  return loadLibrary(std::vector<std::string>{firstArgument}, systemVersion);
}
// An exported symbol of the loaded library.
void* symbol(const char* name);
template <class T>
T& global(const char* name) {
  return *static_cast<T*>(symbol(name));
}

// An ordered record of what fixtures saw.
std::vector<std::string>& trace();

inline std::string describe(bool b) { return b ? "YES" : "NO"; }
inline std::string describe(long v) { return std::to_string(v); }
inline std::string describe(double v) { return std::to_string(v); }
inline std::string describe(SEL s) { return sel_getName(s); }
inline std::string describe(id o) { return className(o); }

// Hooks one method of one class so that each call leaves "Class selector args..." in trace()
// before the original runs. One instantiation per selector and signature: trace each on one
// class only.
template <SelectorLiteral S, class R, class... A>
struct Traced {
  static inline R (*orig)(id, SEL, A...) = nullptr;
  static R hook(id self, SEL cmd, A... args) {
    std::string line = className(self) + " " + S.text;
    ((line += " " + describe(args)), ...);
    trace().push_back(line);
    return orig(self, cmd, args...);
  }
  static void on(Class cls) {
    MSHookMessageEx(cls, sel_registerName(S.text), reinterpret_cast<IMP>(hook), reinterpret_cast<IMP*>(&orig));
  }
};

}  // namespace test
