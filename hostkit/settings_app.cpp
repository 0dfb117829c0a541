// preferences_framework.cpp — specifiers and the cells that carry them.
#include "hostkit/settings_app.h"

Class PSSpecifier::cls() {
  static Class c = [] {
    Class k = objc_defineClass("PSSpecifier", NSObjectClass(), makeObject<PSSpecifier>);
    addMethod(k, "identifier", +[](id s, SEL) -> StrongId { return static_cast<PSSpecifier*>(s)->identifier; });
    addMethod(k, "name", +[](id s, SEL) -> StrongId { return static_cast<PSSpecifier*>(s)->name; });
    return k;
  }();
  return c;
}

Ref<PSSpecifier> PSSpecifier::make(std::string_view identifier, std::string_view name) {
  auto specifier = ref_cast<PSSpecifier>(class_createInstance(cls()));
  specifier->identifier = NSString::withUTF8(identifier);
  specifier->name = NSString::withUTF8(name);
  return specifier;
}

Class PSTableCell::cls() {
  static Class c = [] {
    Class k = objc_defineClass("PSTableCell", UITableViewCell::cls(), makeObject<PSTableCell>);
    addMethod(k, "specifier", +[](id s, SEL) -> StrongId { return static_cast<PSTableCell*>(s)->specifier; });
    return k;
  }();
  return c;
}

Ref<PSTableCell> PSTableCell::make(PSSpecifier* specifier) {
  auto cell = ref_cast<PSTableCell>(class_createInstance(cls()));
  cell->specifier = specifier;
  return cell;
}
