// pane.cpp — PreferenceLoader entries in the Settings app: entry files read into rows and pages,
// controls shown with their domains' values, and the user's changes written back.
#include "pane.h"

#include <HostInterface.hpp>
#include <StandInControls.h>
#include <foundation.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "devicekit/domain.h"
#include "devicekit/injection.h"
#include "devicekit/json.h"
#include "devicekit/sys.h"
#include "devicekit/text.h"
#include "devicekit/unicode.h"
#include "objc_values.h"
#include "property_list.h"
#include "utf8_text.h"

namespace pane {

namespace {

namespace fs = std::filesystem;
using device::isKind;
using device::log;
using device::utf8;

enum class Kind { Group, Switch, Text, Static, Plain };

// One specifier of an entry's page.
struct Item {
  Kind kind = Kind::Plain;
  std::string cell, label, id, key, domain, notification, footer, placeholder;
  StrongId defaultValue;
};

struct Entry {
  std::string name;  // the file name without ".plist"
  std::string file;  // its device path, for the log
  std::string icon;  // the device path of its row's icon, "" for none
  StrongId row;      // the PSSpecifier of its row on the root page
  std::string title;
  std::vector<Item> items;
};

// Kept for the life of the process, and never destroyed at its exit.
std::vector<std::unique_ptr<Entry>>& entries() {
  static auto* all = new std::vector<std::unique_ptr<Entry>>();
  return *all;
}

device::Layout& deviceLayout() {
  static auto* l = new device::Layout();
  return *l;
}

Class named(const char* name) { return objc_getClass(name); }

// The value of `key` in the dictionary `d`.
id valueOf(id d, const NSString* key) { return send<"objectForKey:", id>(d, key); }
std::string text(id d, const NSString* key) { return utf8(valueOf(d, key)); }

StrongId makeSpecifier(const std::string& identifier, const std::string& name) {
  return StrongId::adopt(FLSpecifierCreate(asId(settings::string(identifier)), asId(settings::string(name))));
}

Kind kindOf(const std::string& cell) {
  if (cell == "PSGroupCell") return Kind::Group;
  if (cell == "PSSwitchCell") return Kind::Switch;
  if (cell == "PSEditTextCell") return Kind::Text;
  if (cell == "PSStaticTextCell") return Kind::Static;
  return Kind::Plain;
}

// The texts of an entry in one language, looked up as the Settings app and PreferenceLoader
// (DHowett/preferenceloader, prefs.xm) look them up on a phone, each in the bundle's LANG.lproj
// folder:
//  - a label (the entry's, an item's) and the page's title: in the table named after the entry
//    file, NAME.strings, as the Settings app loads the specifiers of a plist (the plist's base
//    name is the table); then, since the entry lies in a folder of its own (a localised bundle),
//    PreferenceLoader looks what that gave up again in Localizable.strings;
//  - a group's footer and a field's placeholder: in Localizable.strings alone, keyed by the text
//    the plist holds, as PreferenceLoader re-localises them.
// A text a table lacks (or a language the bundle lacks) stays as it was.
class Texts {
 public:
  Texts(const fs::path& bundle, const std::string& name, const std::string& language)
      : plist_(tableAt(bundle / (language + ".lproj") / (name + ".strings"))),
        localizable_(tableAt(bundle / (language + ".lproj") / "Localizable.strings")) {}
  std::string label(const std::string& s) const { return lookUp(localizable_, lookUp(plist_, s)); }
  std::string localized(const std::string& s) const { return lookUp(localizable_, s); }

 private:
  static std::string lookUp(const StrongId& table, const std::string& s) {
    if (!table || s.empty()) return s;
    id t = send<"objectForKey:", id>(table, settings::string(s));
    return isKind(t, "NSString") ? utf8(t) : s;
  }
  static StrongId tableAt(const fs::path& file) {
    constexpr size_t kMaxTable = 1 << 20;
    auto bytes = sys::readFile(file.string());
    if (!bytes || bytes->size() > kMaxTable) return nullptr;
    Ref<NSString> text = settings::string(*bytes);
    if (!text) return nullptr;
    // GNUstep raises on a table it cannot parse: such a table translates nothing.
    StrongId table;
    try {
      table = send<"propertyListFromStringsFileFormat", StrongId>(text);
    } catch (...) {
      return nullptr;
    }
    return isKind(table, "NSDictionary") ? table : nullptr;
  }
  StrongId plist_, localizable_;
};

// The items of an entry file's dictionary; what cannot be shown as written goes into `problems`.
std::vector<Item> readItems(id pane, std::vector<std::string>& problems) {
  std::vector<Item> items;
  id list = valueOf(pane, NSSTR("items"));
  if (!isKind(list, "NSArray")) {
    problems.push_back(list ? "its items are no list: the page is empty" : "it has no items: the page is empty");
    return items;
  }
  size_t notDictionaries = 0;
  std::vector<std::string> unknown, unwritable;
  for (NSUInteger i = 0, n = send<"count", NSUInteger>(list); i < n; ++i) {
    id d = send<"objectAtIndex:", id>(list, i);
    if (!isKind(d, "NSDictionary")) {
      ++notDictionaries;
      continue;
    }
    Item item;
    item.cell = text(d, NSSTR("cell"));
    item.kind = kindOf(item.cell);
    item.label = text(d, NSSTR("label"));
    item.id = text(d, NSSTR("id"));
    if (item.id.empty()) item.id = item.label;  // a specifier without an identifier goes by its label
    item.key = text(d, NSSTR("key"));
    item.domain = text(d, NSSTR("defaults"));
    item.notification = text(d, NSSTR("PostNotification"));
    item.footer = text(d, NSSTR("footerText"));
    item.placeholder = text(d, NSSTR("placeholder"));
    item.defaultValue = StrongId(valueOf(d, NSSTR("default")));
    if (item.kind == Kind::Plain) unknown.push_back(item.cell.empty() ? "(no cell)" : item.cell);
    if ((item.kind == Kind::Switch || item.kind == Kind::Text) && (item.key.empty() || !domain::isName(item.domain)))
      unwritable.push_back(item.label);
    items.push_back(std::move(item));
  }
  // A few names, so that a file of many bad specifiers still costs one short line.
  auto join = [](const std::vector<std::string>& names) {
    constexpr size_t kNamed = 5;
    std::string out;
    for (size_t i = 0; i < names.size() && i < kNamed; ++i) out += (i ? ", " : "") + names[i];
    if (names.size() > kNamed) out += " and " + std::to_string(names.size() - kNamed) + " more";
    return out;
  };
  if (!unknown.empty()) problems.push_back("cells this app does not know, shown as plain rows: " + join(unknown));
  if (notDictionaries) problems.push_back("items that are no dictionary, left out: " + std::to_string(notDictionaries));
  if (!unwritable.empty())
    problems.push_back("controls without a key or a valid domain, which change nothing: " + join(unwritable));
  return items;
}

Entry* entryOfRow(id specifier) {
  for (auto& e : entries())
    if (specifier && e->row.get() == specifier) return e.get();
  return nullptr;
}

Entry* entryOfPage(id list) { return list ? entryOfRow(FLListControllerSpecifier(list)) : nullptr; }

// The item behind the row `rowId` of an entry's page: the rows are its items but the groups,
// in their order.
const Item* itemOfRow(id list, const Entry& entry, const std::string& rowId) {
  id cells = FLTableViewCells(FLListControllerTable(list));
  NSUInteger row = 0;
  for (NSUInteger n = send<"count", NSUInteger>(cells); row < n; ++row) {
    id specifier = send<"specifier", id>(send<"objectAtIndex:", id>(cells, row));
    id identifier = send<"identifier", id>(specifier);
    if (identifier && utf8(identifier) == rowId) break;
  }
  for (auto& item : entry.items)
    if (item.kind != Kind::Group && row-- == 0) return &item;
  return nullptr;
}

// What a control shows: its key's value read as the library reads it (a switch: the library's
// flag of it; a field: a string, empty for another type), its default when the key is absent or
// the domain cannot be read.
id controlValue(const Item& item, id domain) {
  id v = domain && !item.key.empty() ? valueOf(domain, settings::string(item.key)) : nullptr;
  return v ? v : item.defaultValue.get();
}

bool switchValue(const Item& item, id domain) { return FLPreferencesFlagOf(controlValue(item, domain), NO); }

std::string textValue(const Item& item, id domain) { return utf8(controlValue(item, domain)); }

StrongId readDomain(const std::string& name);

// The domains of an entry's page, each read once.
std::map<std::string, StrongId> domainsOf(const Entry& entry) {
  std::map<std::string, StrongId> out;
  for (auto& item : entry.items)
    if (domain::isName(item.domain) && !out.count(item.domain)) out[item.domain] = readDomain(item.domain);
  return out;
}

// The domain file of `domain`, for the domain module.
domain::File domainFileOf(const std::string& name) { return domain::fileOf(deviceLayout().root, name); }

// A domain as the Settings app finds it, read as the preference library is served it: a missing
// file is an empty domain; a file that is no readable dictionary is nothing.
StrongId readDomain(const std::string& name) { return device::domainDictionary(deviceLayout().root, name); }

// Sets the item's key to what `valueIn` answers for the domain as it is on disk (nil removes the
// key), then posts the item's notification. `valueIn` sees a dictionary of that key alone, so the
// control's own rules decide what it writes; the domain module reads, changes and writes the rest
// under its lock, so what other writers put there stays, in the order the file had it, and the key
// set goes last. Answers why nothing was written, or "".
std::string change(const Item& item, const std::function<StrongId(id domain)>& valueIn) {
  if (item.key.empty()) return item.label + " has no key: it changes nothing";
  if (!domain::isName(item.domain)) return item.label + " names no domain it can write: it changes nothing";
  const std::u16string key = unicode::utf16(item.key);
  bool set = false;
  domain::Outcome outcome = domain::update(domainFileOf(item.domain), [&](domain::Value& d) {
    StrongId current;
    if (const domain::Value* v = d.find(key))
      current = send<"dictionaryWithObject:forKey:", StrongId>(classObject(named("NSDictionary")), device::objectOf(*v).get(),
                                                              settings::string(item.key).get());
    else
      current = send<"new", StrongId>(classObject(named("NSDictionary")));
    StrongId value = valueIn(current);
    set = bool(value);
    // A switch answers a number of its boolean, a field its text.
    if (isKind(value, "NSNumber")) d.set(key, domain::Value::ofBoolean(send<"boolValue", BOOL>(value)));
    else if (value) d.set(key, domain::Value::ofUtf8(utf8(value)));
    else d.remove(key);
  });
  if (!outcome) {
    using S = domain::Status;
    std::string why = outcome.status == S::NoDictionary ? "left " + item.domain + " as it is: its file is no readable dictionary"
                      : outcome.status == S::Unreadable ? "left " + item.domain + " as it is: its file cannot be read: " + outcome.why
                      : outcome.status == S::TooLarge   ? "left " + item.domain + " as it is: " + outcome.why
                                                        : "could not write " + item.domain + ": " + outcome.why;
    log(why);
    return why;
  }
  log((set ? "set " : "removed ") + item.key + " in " + item.domain);
  if (!item.notification.empty())
    CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(),
                                         cfString(settings::string(item.notification).get()), nullptr, nullptr, YES);
  return "";
}

}  // namespace

void load(const device::Layout& device, id rootList) {
  deviceLayout() = device;
  std::string folder = device.paneDir();
  std::string devicePath = (device.rootless ? std::string(layout::kRootlessPrefix) : "") + layout::kPaneDir;
  std::vector<fs::path> files;
  std::error_code ec;
  // As PreferenceLoader does: every property list beneath the folder, at any depth (a pane in a
  // folder of its own, NAME/NAME.plist, has that folder as its bundle).
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".plist" && it->is_regular_file(ec)) files.push_back(it->path());
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    log("no PreferenceLoader entries in " + devicePath);
    return;
  }
  for (auto& path : files) {
    std::string name = path.stem().string(), file = devicePath + "/" + path.lexically_relative(folder).string(), why;
    if (!substrate::trusted(device.root, path.string(), &why)) {
      log("PreferenceLoader entry " + file + ": not read: " + why + ", left out");
      continue;
    }
    auto bytes = sys::readFile(path.string());
    StrongId pane = bytes ? settings::readPropertyList(*bytes) : nullptr;
    bool dictionary = isKind(pane, "NSDictionary");
    id entryDict = dictionary ? valueOf(pane, NSSTR("entry")) : nullptr;
    if (!isKind(entryDict, "NSDictionary")) {
      log("PreferenceLoader entry " + file + ": " +
          (!bytes ? "cannot be read" : !dictionary ? "is no property list" : "has no entry dictionary") + ", left out");
      continue;
    }
    auto entry = std::make_unique<Entry>();
    entry->name = name;
    entry->file = file;
    // The folder of the entry file is its bundle: its texts and its icon are found there.
    Texts texts(path.parent_path(), name, device::language(device));
    std::string label = texts.label(text(entryDict, NSSTR("label")));
    entry->row = makeSpecifier(name, label.empty() ? name : label);
    entry->title = texts.label(text(pane, NSSTR("title")));
    if (entry->title.empty()) entry->title = label.empty() ? name : label;
    std::string icon = text(entryDict, NSSTR("icon"));
    // A file of the bundle itself, never a path out of it.
    if (!icon.empty() && icon.find('/') == std::string::npos && icon != "." && icon != ".." &&
        fs::is_regular_file(path.parent_path() / icon, ec))
      entry->icon = fs::path(file).parent_path().string() + "/" + icon;
    std::vector<std::string> problems;
    entry->items = readItems(pane, problems);
    for (auto& item : entry->items) {
      item.label = texts.label(item.label);
      item.footer = texts.localized(item.footer);
      item.placeholder = texts.localized(item.placeholder);
    }
    if (!problems.empty()) {
      std::string line = "PreferenceLoader entry " + file + ": ";
      for (size_t i = 0; i < problems.size(); ++i) line += (i ? "; " : "") + problems[i];
      log(line);
    }
    FLListControllerAddRow(rootList, entry->row);
    entries().push_back(std::move(entry));
  }
}

StrongId pageFor(id specifier) {
  Entry* entry = entryOfRow(specifier);
  if (!entry) return nullptr;
  StrongId list = send<"new", StrongId>(classObject(named("PSListController")));
  FLListControllerSetSpecifier(list, entry->row);
  for (auto& item : entry->items)
    if (item.kind != Kind::Group) FLListControllerAddRow(list, makeSpecifier(item.id, item.label));
  return list;
}

bool isPage(id list) { return entryOfPage(list) != nullptr; }

std::string iconOf(id specifier) {
  const Entry* entry = entryOfRow(specifier);
  return entry ? entry->icon : "";
}

constexpr size_t kFieldJsonMax = 4 << 20;

std::optional<answers::Pane> stateOf(id list) {
  const Entry* entry = entryOfPage(list);
  if (!entry) return std::nullopt;
  auto domains = domainsOf(*entry);
  answers::Pane pane{entry->name, devicekit::shortened(entry->title), {}, {}};
  for (auto& [name, domain] : domains)
    if (!domain) pane.unreadableDomains.push_back(name);
  for (auto& item : entry->items) {
    id domain = domain::isName(item.domain) ? domains[item.domain].get() : nullptr;
    answers::Specifier s;
    s.cell = item.cell;
    s.label = devicekit::shortened(item.label);
    if (item.kind == Kind::Group) s.footer = devicekit::shortened(item.footer);
    else s.id = item.id;
    if (item.kind == Kind::Switch || item.kind == Kind::Text) s.key = item.key, s.defaults = item.domain;
    if (item.kind == Kind::Switch) s.on = switchValue(item, domain);
    // A field's text goes whole while its JSON is at most 4 MiB (the command shortens what it
    // prints), else shortened: a value the domain holds may be megabytes, up to six times that as
    // JSON, and the answer must stay within the 8 MiB the bus carries.
    if (item.kind == Kind::Text) {
      std::string text = textValue(item, domain);
      s.text = json::quote(text).size() <= kFieldJsonMax ? text : devicekit::shortened(text);
      s.placeholder = devicekit::shortened(item.placeholder);
    }
    pane.specifiers.push_back(std::move(s));
  }
  return pane;
}

bool handle(id list, const std::vector<std::string>& a, const bus::Connection::Reply& reply) {
  std::string cmd = a.empty() ? "" : a[0];
  bool gesture = (cmd == "flip" && a.size() == 2) || (cmd == "fill" && a.size() == 3) || (cmd == "clear" && a.size() == 2);
  const Entry* entry = entryOfPage(list);
  if (cmd == "tap-row" && a.size() == 2 && entry) {
    const Item* item = itemOfRow(list, *entry, a[1]);
    reply(1, item ? a[1] + " opens no page\n" : "no row " + a[1] + " on this page\n");
    return true;
  }
  if (!gesture) return false;
  const Item* item = entry ? itemOfRow(list, *entry, a[1]) : nullptr;
  Kind wanted = cmd == "flip" ? Kind::Switch : Kind::Text;
  if (!item || item->kind != wanted) {
    reply(1, std::string("no ") + (cmd == "flip" ? "switch " : "text field ") + a[1] + " on this page\n");
    return true;
  }
  std::string refused;
  if (cmd == "flip") {
    refused = change(*item, [item](id domain) {
      return send<"numberWithBool:", StrongId>(classObject(named("NSNumber")), !switchValue(*item, domain));
    });
  } else {
    // Typed text is kept exactly as it is. An emptied field whose default is empty takes its key
    // out: the domain then says what it said before the user typed anything.
    std::string typed = cmd == "fill" ? a[2] : "";
    id def = item->defaultValue.get();
    bool backToDefault = typed.empty() && (!def || (isKind(def, "NSString") && send<"length", NSUInteger>(def) == 0));
    refused = change(*item, [&](id) { return backToDefault ? StrongId() : StrongId(settings::string(typed)); });
  }
  reply(refused.empty() ? 0 : 1, refused.empty() ? "" : refused + "\n");
  return true;
}

}  // namespace pane
