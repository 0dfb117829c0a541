// layout.cpp — a device's layout, as recorded in its information file.
#include "hostkit/layout.h"

#include "host/plist.h"
#include "host/sys.h"

namespace layout {

Layout read(const std::string& root) {
  Layout l{root};
  auto bytes = sys::readFile(l.infoFile());
  auto info = bytes ? ref_cast<NSDictionary>(plist::read(*bytes)) : nullptr;
  auto* jailbreak = info ? obj_cast<NSString>(info->objectForKey(u"Jailbreak")) : nullptr;
  l.rootless = jailbreak && jailbreak->utf8() == "rootless";
  return l;
}

}  // namespace layout
