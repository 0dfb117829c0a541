// prefs.h — the preference store (HBPreferences): variables bound to the keys of a domain.
#pragma once

#include <string>
#include <vector>

#include "foundation.h"

// A domain lives in <root>/var/mobile/Library/Preferences/<identifier>.plist. Each object
// observes the Darwin notification "<identifier>/ReloadPrefs" from its creation on; on it, the
// file is read again and every bound variable rewritten. A missing file is an empty domain. A
// file that is not a dictionary, or that holds a value of the wrong type for a bound key,
// changes nothing: a torn or foreign write keeps the last good values.
class FL_API HBPreferences : public objc_object {
 public:
  static Ref<HBPreferences> alloc();
  // Reads the domain once; returns the receiver.
  Ref<HBPreferences> initWithIdentifier(const NSString* identifier);

  // The variable holds the key's value before this returns, and follows it at every reload.
  // A number or a string gives its boolValue (any other type makes the file a bad one); no
  // value, the default.
  void registerBool(BOOL* variable, BOOL defaultValue, const NSString* key);
  // The stored object, with a reference of the variable's own: the store retains what it puts
  // in *variable and releases what was there. With `expected`, a value of another class
  // makes the file a bad one; without, any property-list object is taken.
  void registerObject(id* variable, id defaultValue, const NSString* key, Class expected = nullptr);

  // Reads the file and rewrites every variable (what the reload notification does).
  void reload();
  static std::string domainPath(const std::string& identifier);

 private:
  struct Binding {
    Ref<NSString> key;
    BOOL* flag;
    id* object;
    BOOL flagDefault;
    StrongId objectDefault;
    Class expected;
  };
  void apply(const Binding& b) const;
  bool acceptable(const NSDictionary* domain) const;
  void bound();
  std::string identifier_;
  Ref<NSDictionary> domain_;
  std::vector<Binding> bindings_;
};
