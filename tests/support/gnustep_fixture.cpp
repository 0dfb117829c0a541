// gnustep_fixture.cpp — fixtures of the tests on GCC's runtime and GNUstep Base.
#include "gnustep_fixture.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

#include "device/common.h"
#include "devicekit/sys.h"
#include "ios_versions.h"
#include "main_loop.h"


namespace test {

namespace {

// Every test runs inside an autorelease pool of its own, drained when it ends, as a turn of
// an app's run loop does; the main loop's clock is manual, so timers run when a test says.
class PoolPerTest : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    FLMainLoopUseManualClock(1000);
    pool_ = objc_autoreleasePoolPush();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (pool_) objc_autoreleasePoolPop(pool_);
    pool_ = nullptr;
  }
  void* pool_ = nullptr;
};

[[maybe_unused]] const bool kListening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new PoolPerTest);
  return true;
}();

// The preference library reads its domains as the device's hosts serve them.
[[maybe_unused]] const bool kServing = [] {
  device::servePreferenceDomains();
  return true;
}();

}  // namespace

DeviceRoot::DeviceRoot() {
  char tmpl[] = "/tmp/fernloop-test-XXXXXX";
  path_ = mkdtemp(tmpl);
  setenv("FERNLOOP_ROOT", path_.c_str(), 1);
  sys::setDeviceRoot(path_);
}

DeviceRoot::~DeviceRoot() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void DeviceRoot::write(const std::string& path, const std::string& bytes, int mode) const {
  std::filesystem::path p = std::filesystem::path(path_) / std::filesystem::path(path).relative_path();
  std::filesystem::create_directories(p.parent_path());
  std::string tmp = p.string() + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out << bytes;
  }
  ::chmod(tmp.c_str(), mode_t(mode));
  std::filesystem::rename(tmp, p);
}

Ref<NSString> str(std::string_view utf8) { return ns::string(utf8); }

Ref<NSString> units(std::u16string_view u) {
  StrongId s = allocate("NSString");
  return send<"initWithCharacters:length:", Ref<NSString>>(s, reinterpret_cast<const unsigned short*>(u.data()),
                                                            NSUInteger{u.size()});
}

std::string utf8(const NSString* s) {
  if (!s) return "";
  const char* p = send<"UTF8String", const char*>(s);
  return p ? p : "";
}
std::string utf8(id s) { return utf8(obj_cast<NSString>(s)); }

std::u16string unitsOf(const NSString* s) {
  std::u16string out;
  for (NSUInteger i = 0, n = ns::length(s); i < n; ++i)
    out.push_back(char16_t(send<"characterAtIndex:", unsigned short>(s, i)));
  return out;
}

StrongId boolean(bool b) { return send<"numberWithBool:", StrongId>(classObject(objc_getClass("NSNumber")), b); }
StrongId number(long n) { return send<"numberWithLong:", StrongId>(classObject(objc_getClass("NSNumber")), n); }

Ref<NSDictionary> dict(std::vector<std::pair<std::string, StrongId>> entries) {
  StrongId d = make("NSMutableDictionary");
  for (auto& [k, v] : entries) send<"setObject:forKey:">(d, v, str(k));
  return ref_cast<NSDictionary>(d);
}

Ref<NSArray> array(std::vector<StrongId> items) {
  Ref<NSMutableArray> list = ns::mutableArray();
  for (auto& item : items) ns::addObject(list, asId(item));
  return list;
}

std::vector<std::string> strings(ns::ListArg list) {
  std::vector<std::string> out;
  for (id item : ns::each(list)) {
    auto* s = obj_cast<NSString>(item);
    out.push_back(s ? utf8(s) : "<not a string>");
  }
  return out;
}

std::string className(id obj) { return obj ? class_getName(object_getClass(obj)) : "nil"; }

Class named(const char* cls) { return objc_getClass(cls); }
StrongId make(const char* cls) { return send<"new", StrongId>(classObject(named(cls))); }
StrongId allocate(const char* cls) { return send<"alloc", StrongId>(classObject(named(cls))); }

std::string loggedMessage(const std::string& printed) {
  // GNUstep's NSLog writes the local time to the millisecond, the process's name and its pid
  // and thread, then the message.
  static const std::regex prefix(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} [^\n]*?\[[0-9]+:[0-9A-Fa-fx]+\] )");
  std::smatch m;
  return std::regex_search(printed, m, prefix) ? m.suffix().str() : printed;
}

void writeDomainBytes(const DeviceRoot& root, const std::string& bytes) { root.write(kDomainFile, bytes); }

void writeDomain(const DeviceRoot& root, const NSDictionary* domain, bool binary) {
  constexpr NSUInteger kXML = 100, kBinary = 200;
  StrongId data = send<"dataWithPropertyList:format:options:error:", StrongId>(
      classObject(objc_getClass("NSPropertyListSerialization")), domain, binary ? kBinary : kXML, NSUInteger{0},
      static_cast<id*>(nullptr));
  ASSERT_TRUE(data) << "the domain is not a property list";
  auto* bytes = send<"bytes", const char*>(data);
  writeDomainBytes(root, std::string(bytes, send<"length", NSUInteger>(data)));
}

void runLoop() { FLMainLoopRunUntilIdle(); }
void advance(double seconds) { FLMainLoopAdvance(seconds); }

void postReload() {
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                       cfString(str("com.tolmaren.fernloop/ReloadPrefs")), nullptr, nullptr, YES);
  runLoop();
}

namespace {

void*& handle() {
  static void* h = nullptr;
  return h;
}

// The launch arguments this process presents, as -[NSProcessInfo arguments] answers them.
GlobalRef<NSArray> launchArguments;
IdResult (*origArguments)(id, SEL);
IdResult presentedArguments(id self, SEL cmd) {
  return launchArguments ? asId(launchArguments.get()) : origArguments(self, cmd);
}

}  // namespace

void useVersion(const std::string& systemVersion) {
  setenv("FERNLOOP_SYSTEM_VERSION", systemVersion.c_str(), 1);
  FLIOSRegisterVersion(systemVersion.c_str());
}

void* loadLibrary(std::vector<std::string> arguments, const std::string& systemVersion) {
  std::vector<StrongId> list;
  for (auto& a : arguments) list.push_back(str(a));
  launchArguments = array(list);
  if (!origArguments)
    MSHookMessageEx(objc_getClass("NSProcessInfo"), sel_registerName("arguments"),
                    reinterpret_cast<IMP>(presentedArguments), reinterpret_cast<IMP*>(&origArguments));
  useVersion(systemVersion);
  handle() = dlopen(FERNLOOP_DYLIB, RTLD_NOW | RTLD_GLOBAL);
  if (!handle()) ADD_FAILURE() << dlerror();
  return handle();
}

void* symbol(const char* name) {
  void* s = handle() ? dlsym(handle(), name) : nullptr;
  if (!s) ADD_FAILURE() << "no exported symbol " << name;
  return s;
}

std::vector<std::string>& trace() {
  static std::vector<std::string> t;
  return t;
}

}  // namespace test
