// support.cpp — test fixtures.
#include "hostkit/controls.h"
#include "support.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "devicekit/sys.h"
#include "host/uikit.h"

namespace test {

DeviceRoot::DeviceRoot() {
  char tmpl[] = "/tmp/fernloop-test-XXXXXX";
  path_ = mkdtemp(tmpl);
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

Ref<NSString> str(std::string_view utf8) { return NSString::withUTF8(utf8); }
StrongId boolean(bool b) { return NSNumber::withBool(b); }
StrongId number(long long n) { return NSNumber::withInteger(n); }

Ref<NSDictionary> dict(std::vector<std::pair<std::string, StrongId>> entries) {
  Ref<NSDictionary> d = NSDictionary::make();
  for (auto& [k, v] : entries) d->entries.emplace_back(str(k), v);
  return d;
}

Ref<NSArray> array(std::vector<StrongId> items) { return NSArray::withObjects(std::move(items)); }

std::vector<std::string> strings(const NSArray* list) {
  std::vector<std::string> out;
  if (!list) return out;
  for (auto& item : list->items()) {
    auto* s = obj_cast<NSString>(item.get());
    out.push_back(s ? s->utf8() : "<not a string>");
  }
  return out;
}

void writeDomainBytes(const DeviceRoot& root, const std::string& bytes) {
  root.write(layout::kDomainFile, bytes);
}

void writeDomain(const DeviceRoot& root, const NSDictionary* domain, bool binary) {
  id d = const_cast<NSDictionary*>(domain);
  writeDomainBytes(root, binary ? plist::writeBinary(d) : plist::writeXML(d));
}

void postReload() {
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                       NSString::withUTF8("com.tolmaren.fernloop/ReloadPrefs"), nullptr, nullptr, YES);
  RunLoop::main().runUntilIdle();
}

namespace {
void*& handle() {
  static void* h = nullptr;
  return h;
}
}  // namespace

void* loadLibrary(std::vector<std::string> arguments, const std::string& systemVersion) {
  hostkit::setLaunchArguments(std::move(arguments));
  hostkit::setSystemVersion(systemVersion);
  hostkit::registerFixtureClasses();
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
