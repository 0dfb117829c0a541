// prefs.cpp — the preference store over property-list files.
#include "prefs.h"

#include "notify.h"
#include "plist.h"
#include "sys.h"

namespace {
Class prefsClass() {
  // The function-local static defines the class on the first call, and later calls return the same
  // Class.
  static Class c = objc_defineClass("HBPreferences", NSObjectClass(), makeObject<HBPreferences>);
  return c;
}
}  // namespace

Ref<HBPreferences> HBPreferences::alloc() { return ref_cast<HBPreferences>(class_createInstance(prefsClass())); }

std::string HBPreferences::domainPath(const std::string& identifier) {
  return sys::devicePath("/var/mobile/Library/Preferences/" + identifier + ".plist");
}

// A null identifier becomes the empty string. The domain starts as an empty dictionary before
// reload() runs, because reload() can return early on an unreadable or rejected file, and bound()
// and apply() use domain_ without a null check.
Ref<HBPreferences> HBPreferences::initWithIdentifier(const NSString* identifier) {
  identifier_ = identifier ? identifier->utf8() : "";
  domain_ = Ref<NSDictionary>(new NSDictionary());
  domain_->isa = objc_getClass("NSDictionary");
  reload();
  // The store lives as long as the process; the observer holds it weakly all the same.
  WeakId self(this);
  // The lambda captures only the weak handle, so the registration does not keep the store alive.
  // Once the store is gone, lock() yields nothing to cast and the notification does nothing.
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
    // The cast gives null for a root that is not a dictionary. Both tests come before the
    // assignment, so a rejected file leaves domain_ and the variables untouched, never half
    // updated.
    if (!dict || !acceptable(dict)) return;  // keep what we had
    domain_ = dict;
  } else if (missing) {
    domain_ = Ref<NSDictionary>(new NSDictionary());
    domain_->isa = objc_getClass("NSDictionary");
  } else {
    return;  // present but unreadable
  }
  for (const Binding& b : bindings_) apply(b);
}

// A key that is absent passes, since apply() then uses the default. One bad value rejects the
// whole domain: an array under a key bound to a flag returns false even if the other keys are
// fine.
bool HBPreferences::acceptable(const NSDictionary* domain) const {
  for (const Binding& b : bindings_) {
    id value = b.key ? domain->objectForKey(b.key->units) : nullptr;
    if (!value) continue;
    if (b.flag && !obj_cast<NSNumber>(value) && !obj_cast<NSString>(value)) return false;
    if (b.object && b.expected && !objc_isKindOfClass(value, b.expected)) return false;
  }
  return true;
}

void HBPreferences::apply(const Binding& b) const {
  id value = b.key ? domain_->objectForKey(b.key->units) : nullptr;
  if (b.flag) {
    if (!value) *b.flag = b.flagDefault;
    else if (auto* n = obj_cast<NSNumber>(value)) *b.flag = n->boolValue();
    else if (auto* s = obj_cast<NSString>(value)) *b.flag = s->boolValue();
  } else if (b.object) {
    id old = *b.object;
    *b.object = value ? value : b.objectDefault.get();
    // The new value is retained before the old one is released because both can be the same
    // object, for example the default applied twice; releasing first could free it. The old
    // content is released even on the first apply, so the variable must start as nil or hold a
    // reference of its own.
    objc_retain(*b.object);
    objc_release(old);
  }
}

// Must run right after a binding is pushed, since the normal path applies only bindings_.back().
// Rejecting the domain resets the earlier bindings too, and they stay at their defaults until a
// reload accepts a file.
void HBPreferences::bound() {
  // The domain read at creation may hold a value the new binding cannot take: then it was a
  // bad file all along, and every variable holds its default.
  if (!acceptable(domain_)) {
    domain_ = Ref<NSDictionary>(new NSDictionary());
    domain_->isa = objc_getClass("NSDictionary");
    for (const Binding& b : bindings_) apply(b);
    return;
  }
  apply(bindings_.back());
}

void HBPreferences::registerBool(BOOL* variable, BOOL defaultValue, const NSString* key) {
  if (!variable) return;
  // The raw pointer is kept and written at every later reload, so the variable must outlive the
  // store. A null key never finds a value, so that binding keeps its default.
  bindings_.push_back({key ? NSString::withUnits(key->units) : nullptr, variable, nullptr, defaultValue, nullptr, nullptr});
  bound();
}

void HBPreferences::registerObject(id* variable, id defaultValue, const NSString* key, Class expected) {
  if (!variable) return;
  bindings_.push_back(
      {key ? NSString::withUnits(key->units) : nullptr, nullptr, variable, NO, StrongId(defaultValue), expected});
  bound();
}
