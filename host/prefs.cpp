// prefs.cpp — the preference store over property-list files.
#include "prefs.h"

#include "notify.h"
#include "plist.h"
#include "devicekit/sys.h"

// Binds C variables to the keys of one preference file and keeps them current. initWithIdentifier
// loads the file and observes the domain's reload notification; registerBool and registerObject
// store a binding and fill the variable at once. Every later reload that succeeds runs the same
// apply over all bindings, in registration order. Bindings hold raw pointers and are never
// removed, so a variable must outlive the store.
Class HBPreferences::cls() {
  static Class c = [] {
    Class k = objc_defineClass("HBPreferences", NSObjectClass(), makeObject<HBPreferences>);
    addMethod(k, "initWithIdentifier:", +[](id s, SEL, id identifier) -> StrongId {
      return static_cast<HBPreferences*>(s)->initWithIdentifier(obj_cast<NSString>(identifier));
    });
    addMethod(k, "registerBool:default:forKey:", +[](id s, SEL, BOOL* variable, BOOL defaultValue, id key) {
      static_cast<HBPreferences*>(s)->registerBool(variable, defaultValue, obj_cast<NSString>(key));
    });
    addMethod(k, "registerObject:default:forKey:", +[](id s, SEL, id* variable, id defaultValue, id key) {
      static_cast<HBPreferences*>(s)->registerObject(variable, defaultValue, obj_cast<NSString>(key));
    });
    return k;
  }();
  return c;
}

Ref<HBPreferences> HBPreferences::alloc() { return makeInstance<HBPreferences>(); }

std::string HBPreferences::domainPath(const std::string& identifier) {
  return sys::devicePath("/var/mobile/Library/Preferences/" + identifier + ".plist");
}

Ref<HBPreferences> HBPreferences::initWithIdentifier(const NSString* identifier) {
  identifier_ = identifier ? identifier->utf8() : "";
  // reload() can return early on an unreadable file, and apply() uses domain_ without a null
  // check, so an empty dictionary has to be in place first.
  domain_ = NSDictionary::make();
  reload();
  // The store lives as long as the process; the observer holds it weakly all the same.
  WeakId self(this);
  darwinAddObserver(identifier_ + "/ReloadPrefs", [self] {
    if (auto prefs = ref_cast<HBPreferences>(self.lock())) prefs->reload();
  });
  return Ref<HBPreferences>(this);
}

void HBPreferences::reload() {
  bool missing = false;
  std::optional<std::string> bytes = sys::readFile(domainPath(identifier_), &missing);
  if (bytes) {
    Ref<NSDictionary> dict = ref_cast<NSDictionary>(plist::read(*bytes));
    if (!dict) return;  // keep what we had
    domain_ = dict;
  } else if (missing) {
    domain_ = NSDictionary::make();
  } else {
    return;  // present but unreadable
  }
  for (const Binding& b : bindings_) apply(b);
}

void HBPreferences::apply(const Binding& b) const {
  // A nil key reads as an absent one, so the variable gets its default.
  id value = b.key ? domain_->objectForKey(b.key->units) : nullptr;
  if (b.flag) {
    if (!value) *b.flag = b.flagDefault;
    else if (auto* n = obj_cast<NSNumber>(value)) *b.flag = n->boolValue();
    else if (auto* s = obj_cast<NSString>(value)) *b.flag = s->boolValue();
    else *b.flag = NO;
  } else if (b.object) {
    // The old pointer is released below, so the variable must start as nil or hold a reference of
    // its own.
    id old = *b.object;
    *b.object = value ? value : b.objectDefault.get();
    // Retaining first matters when a reload yields the same object. A default held by the binding
    // and the variable goes 2, 3, 2; for an object with a count of 1, releasing first would
    // destroy it.
    objc_retain(*b.object);
    objc_release(old);
  }
}

void HBPreferences::registerBool(BOOL* variable, BOOL defaultValue, const NSString* key) {
  if (!variable) return;
  bindings_.push_back({key ? NSString::withUnits(key->units) : nullptr, variable, nullptr, defaultValue, nullptr});
  apply(bindings_.back());
}

void HBPreferences::registerObject(id* variable, id defaultValue, const NSString* key) {
  if (!variable) return;
  bindings_.push_back({key ? NSString::withUnits(key->units) : nullptr, nullptr, variable, NO, StrongId(defaultValue)});
  apply(bindings_.back());
}

std::vector<HBPreferences::Bound> HBPreferences::bound() const {
  std::vector<Bound> out;
  for (const Binding& b : bindings_) out.push_back({b.key ? b.key->utf8() : "", b.flag != nullptr, b.flagDefault, b.objectDefault.get()});
  return out;
}
