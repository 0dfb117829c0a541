// layout.cpp — a device's layout, as recorded in its information file.
#include "devicekit/layout.h"

#include "devicekit/property_list.h"
#include "devicekit/sys.h"

namespace layout {

std::optional<std::string> infoValue(const Layout& layout, const char* key) {
  auto bytes = sys::readFile(layout.infoFile());
  auto info = bytes ? propertylist::read(*bytes) : std::nullopt;
  const propertylist::Value* value = info ? info->find(std::string_view(key)) : nullptr;
  if (!value || value->type != propertylist::Value::Type::String) return std::nullopt;
  return value->text();
}

Layout read(const std::string& root) {
  Layout l;
  l.root = root;
  l.rootless = infoValue(l, "Jailbreak") == "rootless";
  l.jailbreakName = infoValue(l, "JailbreakName").value_or("");
  return l;
}

// From the jailbreaks' own sources and packages: Procursus (odysseyra1n, palera1n, Dopamine)
// ships uikittools-ng's uicache and its launchctl in usr/bin, and no ldrestart; checkra1n's and
// unc0ver's bootstraps (Elucubratus) ship saurik's uikittools, ldrestart among them, and Apple's
// launchctl in bin; the Odyssey family's bootstrap has Procursus's tools and an ldrestart of its
// own. The marks are those package managers tell the jailbreaks apart by (Sileo's Jailbreak.swift):
// checkra1n's /var/checkra1n.dmg, palera1n's /cores/jbloader, Dopamine's /var/jb/.installed_dopamine,
// unc0ver's /.installed_unc0ver, and the Odyssey family's /odyssey/jailbreakd.plist from the releases
// that survive a userspace reboot.
const std::vector<Jailbreak>& jailbreaks() {
  static const std::vector<Jailbreak> all = {
      {"checkra1n", "checkra1n with its own bootstrap", false, {"12.5.1", "13.7", "14.4", "14.8"},
       {"/usr/bin/killall", "/usr/bin/uicache", "/usr/bin/ldrestart", "/bin/launchctl"}, {"/var/checkra1n.dmg"},
       Uicache::Saurik},
      {"odysseyra1n", "checkra1n with the Procursus bootstrap", false, {"12.5.1", "13.7", "14.4", "14.8"},
       {"/usr/bin/killall", "/usr/bin/uicache", "/usr/bin/launchctl"}, {"/var/checkra1n.dmg", "/.procursus_strapped"},
       Uicache::UikittoolsNg},
      {"palera1n-rootful", "palera1n rootful (Procursus)", false, {"15.7", "16.7", "17.0"},
       {"/usr/bin/killall", "/usr/bin/uicache", "/usr/bin/launchctl"}, {"/cores/jbloader", "/.procursus_strapped"},
       Uicache::UikittoolsNg},
      {"palera1n-rootless", "palera1n rootless (Procursus)", true, {"15.7", "16.7", "17.0"},
       {"/usr/bin/killall", "/usr/bin/uicache", "/usr/bin/launchctl"}, {"/cores/jbloader", "/var/jb/.procursus_strapped"},
       Uicache::UikittoolsNg},
      {"dopamine", "Dopamine, the rootless jailbreak for A12 and later (Procursus)", true, {"15.7"},
       {"/usr/bin/killall", "/usr/bin/uicache", "/usr/bin/launchctl"},
       {"/var/jb/.installed_dopamine", "/var/jb/.procursus_strapped"}, Uicache::UikittoolsNg},
      {"unc0ver", "unc0ver", false, {"11.4", "12.5.1", "13.7", "14.4"},
       {"/usr/bin/killall", "/usr/bin/uicache", "/usr/bin/ldrestart", "/bin/launchctl"}, {"/.installed_unc0ver"},
       Uicache::Saurik},
      {"odyssey", "the Odyssey family (Chimera, Odyssey, Taurine)", false, {"12.5.1", "13.7", "14.4"},
       {"/usr/bin/killall", "/usr/bin/uicache", "/usr/bin/ldrestart", "/usr/bin/launchctl"},
       {"/odyssey/jailbreakd.plist", "/.procursus_strapped"}, Uicache::UikittoolsNg},
  };
  return all;
}

const Jailbreak* findJailbreak(const std::string& name) {
  for (const Jailbreak& j : jailbreaks())
    if (name == j.name) return &j;
  return nullptr;
}

const Jailbreak& defaultJailbreak(const std::string& version, bool rootless) {
  const char* order[] = {"odysseyra1n", "palera1n-rootful", "unc0ver"};
  if (rootless) return *findJailbreak("palera1n-rootless");
  for (const char* name : order) {
    const Jailbreak& j = *findJailbreak(name);
    for (const char* v : j.versions)
      if (version == v) return j;
  }
  return *findJailbreak("odysseyra1n");
}

}  // namespace layout
