// prefs.h — the preference store (HBPreferences): variables bound to the keys of a domain.
#pragma once

#include <cephei.h>

#include <string>
#include <vector>

#include "foundation.h"

// A domain lives in <root>/var/mobile/Library/Preferences/<identifier>.plist. Each object
// observes the Darwin notification "<identifier>/ReloadPrefs" from its creation on; on it, the
// file is read again and every bound variable rewritten. A missing file is an empty domain. A
// file that cannot be read as a dictionary changes nothing: a torn write keeps the last values.
// Otherwise keys bind one by one, as the preference library binds them: one value of an
// unexpected type costs that key alone. Instances answer the messages <cephei.h> lists.
class FL_API HBPreferences : public objc_object {
 public:
  static Class cls();
  static Ref<HBPreferences> alloc();
  // Reads the domain once; returns the receiver.
  Ref<HBPreferences> initWithIdentifier(const NSString* identifier);

  // The variable holds the key's value before this returns, and follows it at every reload:
  // a number's or a string's boolValue, NO for a value of any other type, the default when
  // the key is absent.
  void registerBool(BOOL* variable, BOOL defaultValue, const NSString* key);
  // The stored object, whatever its type, with a reference of the variable's own: the store
  // retains what it puts in *variable and releases what was there. The default when absent.
  void registerObject(id* variable, id defaultValue, const NSString* key);

  // Reads the file and rewrites every variable (what the reload notification does).
  void reload();

  // What is bound, in registration order, for tests that hold the settings pane to the library.
  struct Bound {
    std::string key;
    bool flag;
    BOOL flagDefault;
    id objectDefault;
  };
  std::vector<Bound> bound() const;
  const std::string& identifier() const { return identifier_; }
  static std::string domainPath(const std::string& identifier);

 private:
  struct Binding {
    Ref<NSString> key;
    BOOL* flag;
    id* object;
    BOOL flagDefault;
    StrongId objectDefault;
  };
  void apply(const Binding& b) const;
  std::string identifier_;
  Ref<NSDictionary> domain_;
  std::vector<Binding> bindings_;
};
