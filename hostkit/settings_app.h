// settings_app.h — the Settings app's classes the tweak speaks to: the Preferences framework's
// specifiers, the cells that carry them and the list controllers holding their tables; the URL
// manager that knows the top-level controller; the app controller whose launch method runs at
// start. Each class is defined at its first cls(), so a host (the device's Settings app, a test,
// a benchmark) defines the ones it needs, before any tweak is loaded. Where hosts differ (which
// class declares `_table`, which answers -spotlightSearchController, what the top-level
// controller is, what the launch does) the host says so.
#pragma once

#include <functional>

#include "host/uikit.h"

// -identifier, -name.
class FL_API PSSpecifier : public objc_object {
 public:
  static Class cls();
  static Ref<PSSpecifier> make(std::string_view identifier, std::string_view name);
  Ref<NSString> identifier, name;
  StrongId userInfo;  // whatever the host keeps with the row (the device: the page it opens)
};

// -specifier.
class FL_API PSTableCell : public UITableViewCell {
 public:
  static Class cls();
  static Ref<PSTableCell> make(PSSpecifier* specifier);
  Ref<PSSpecifier> specifier;
};

// A page of the Settings app: a view controller with a table of rows, each a PSTableCell. The
// class itself declares no instance variable and answers nothing of its own: as in the
// framework's releases, `_table` and -spotlightSearchController are where the host puts them,
// on this class or on subclasses.
class FL_API PSListController : public UIViewController {
 public:
  static Class cls();
  // A list of `cls` (this class or a subclass of it) with an empty table.
  static Ref<PSListController> make(Class cls);
  // Declares the instance variable `_table` (this->table) on `cls`.
  static void declareTable(Class cls);
  // Makes instances of `cls` answer -spotlightSearchController with `search` (nil if unset).
  static void offerSearchController(Class cls);
  // Adds a row at the end of the table: a cell carrying `specifier`.
  void addRow(Ref<PSSpecifier> specifier);

  Ref<UITableView> table;
  Ref<UISearchController> search;
  Ref<PSSpecifier> specifier;  // the row that opened this page (the host makes the root list's)
};

// +sharedManager answers one instance; -topLevelController answers its topLevelController.
class FL_API PSURLManager : public objc_object {
 public:
  static Class cls();
  static PSURLManager* sharedManager();
  StrongId topLevelController;
};

// -application:didFinishLaunchingWithOptions: runs the host's launch action and answers what
// it answers; YES without one.
class FL_API PreferencesAppController : public UIResponder {
 public:
  static Class cls();
  using LaunchAction = std::function<BOOL(id application)>;
  static void setLaunchAction(LaunchAction action);
};
