// preferences_framework.h — what the Settings app's Preferences framework gives its rows: a
// specifier per row (-identifier, -name) and cells that carry one (-specifier).
#pragma once

#include "host/uikit.h"

class FL_API PSSpecifier : public objc_object {
 public:
  static Class cls();
  static Ref<PSSpecifier> make(std::string_view identifier, std::string_view name);
  Ref<NSString> identifier, name;
};

class FL_API PSTableCell : public UITableViewCell {
 public:
  static Class cls();
  static Ref<PSTableCell> make(PSSpecifier* specifier);
  Ref<PSSpecifier> specifier;
};
