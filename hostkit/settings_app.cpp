// settings_app.cpp — the Settings app's classes: specifiers, their cells, list controllers, the
// URL manager and the app controller.
#include "hostkit/settings_app.h"

namespace {

// Defines the Settings app's classes in the runtime and backs their methods with C++ fields. Each
// cls() defines its class once and returns the stored one later, while list pages get _table and
// the search selector only where the host asks through declareTable and offerSearchController. The
// casts from id in the method bodies are unchecked, so a method may only be added to a class whose
// instances have that C++ type.
template <class T>
T* self_(id self) {
  return static_cast<T*>(self);
}

// Allocated on the heap and never freed, so no destructor runs at exit while a launch method could
// still read it.
PreferencesAppController::LaunchAction& launchAction() {
  static auto* action = new PreferencesAppController::LaunchAction();
  return *action;
}

}  // namespace

Class PSSpecifier::cls() {
  static Class c = [] {
    Class k = objc_defineClass("PSSpecifier", NSObjectClass(), makeObject<PSSpecifier>);
    addMethod(k, "identifier", +[](id s, SEL) -> StrongId { return self_<PSSpecifier>(s)->identifier; });
    addMethod(k, "name", +[](id s, SEL) -> StrongId { return self_<PSSpecifier>(s)->name; });
    return k;
  }();
  return c;
}

Ref<PSSpecifier> PSSpecifier::make(std::string_view identifier, std::string_view name) {
  auto specifier = makeInstance<PSSpecifier>();
  specifier->identifier = NSString::withUTF8(identifier);
  specifier->name = NSString::withUTF8(name);
  return specifier;
}

Class PSTableCell::cls() {
  static Class c = [] {
    Class k = objc_defineClass("PSTableCell", UITableViewCell::cls(), makeObject<PSTableCell>);
    addMethod(k, "specifier", +[](id s, SEL) -> StrongId { return self_<PSTableCell>(s)->specifier; });
    return k;
  }();
  return c;
}

Ref<PSTableCell> PSTableCell::make(PSSpecifier* specifier) {
  auto cell = makeInstance<PSTableCell>();
  cell->specifier = specifier;
  return cell;
}

Class PSListController::cls() {
  static Class c = objc_defineClass("PSListController", UIViewController::cls(), makeObject<PSListController>);
  return c;
}

Ref<PSListController> PSListController::make(Class cls) {
  // Created from the class passed in, so a subclass yields an instance of itself, still backed by
  // PSListController's fields.
  auto list = ref_cast<PSListController>(class_createInstance(cls));
  list->table = makeInstance<UITableView>();
  return list;
}

void PSListController::declareTable(Class cls) {
  // Records where the C++ member sits inside the object, so code that reads _table through the
  // runtime reaches the same table that addRow fills.
  class_addIvar(cls, "_table", memberOffset(&PSListController::table), "@");
}

void PSListController::offerSearchController(Class cls) {
  addMethod(cls, "spotlightSearchController", +[](id s, SEL) -> StrongId { return self_<PSListController>(s)->search; });
}

void PSListController::addRow(Ref<PSSpecifier> rowSpecifier) { table->cells.push_back(PSTableCell::make(rowSpecifier)); }

Class PSURLManager::cls() {
  static Class c = [] {
    Class k = objc_defineClass("PSURLManager", NSObjectClass(), makeObject<PSURLManager>);
    // Class methods live on the metaclass, hence object_getClass of the class object; added to the
    // class itself, this would answer instances instead.
    addMethod(object_getClass(classObject(k)), "sharedManager", +[](id, SEL) { return StrongId(sharedManager()); });
    addMethod(k, "topLevelController", +[](id s, SEL) { return self_<PSURLManager>(s)->topLevelController; });
    return k;
  }();
  return c;
}

PSURLManager* PSURLManager::sharedManager() {
  static PSURLManager* shared = makeInstance<PSURLManager>().release();  // lives as long as the process
  return shared;
}

Class PreferencesAppController::cls() {
  static Class c = [] {
    Class k = objc_defineClass("PreferencesAppController", UIResponder::cls(), makeObject<PreferencesAppController>);
    addMethod(k, "application:didFinishLaunchingWithOptions:", +[](id, SEL, id application, id) -> BOOL {
      // An empty action counts as none, so passing an empty one to setLaunchAction brings back the
      // plain YES.
      return launchAction() ? launchAction()(application) : YES;
    });
    return k;
  }();
  return c;
}

void PreferencesAppController::setLaunchAction(LaunchAction action) { launchAction() = std::move(action); }
