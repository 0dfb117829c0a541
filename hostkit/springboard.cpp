// springboard.cpp — SpringBoard's shortcut classes and the context-menu views.
#include "hostkit/springboard.h"

namespace {

// Models SpringBoard's shortcut objects and context-menu views as runtime classes whose methods
// read and write fields of C++ objects. Every cls() builds its class on first use and keeps it,
// and registerClasses forces all seven into being so that lookups by name succeed. Both activation
// methods, the one on SBIconView's class and the one on the force-touch controller, end in
// activate, which hands the item to the single process-wide handler set through
// setActivationHandler. That handler is never destroyed, so a call during process exit still finds
// it.
springboard::ActivationHandler& activation() {
  static auto* h = new springboard::ActivationHandler();
  return *h;
}

// Does nothing when no handler is set or the item is not a shortcut item. A bundle that is not a
// string reaches the handler as null, so handlers must be ready for that.
void activate(id item, id bundleIdentifier) {
  auto* shortcut = obj_cast<SBSApplicationShortcutItem>(item);
  if (activation() && shortcut) activation()(shortcut, obj_cast<NSString>(bundleIdentifier));
}

template <class T>
T* self_(id self) {
  return static_cast<T*>(self);
}

// Widens a typed string reference to StrongId, so that the getter lambdas, which name no return
// type, are deduced to return a plain object reference.
StrongId stringProperty(Ref<NSString> value) { return value; }

}  // namespace

void springboard::setActivationHandler(ActivationHandler handler) { activation() = std::move(handler); }

Class SBSApplicationShortcutItem::cls() {
  static Class c = [] {
    using T = SBSApplicationShortcutItem;
    Class k = objc_defineClass("SBSApplicationShortcutItem", NSObjectClass(), makeObject<T>);
    addMethod(k, "localizedTitle", +[](id s, SEL) { return stringProperty(self_<T>(s)->localizedTitle); });
    addMethod(k, "setLocalizedTitle:", +[](id s, SEL, id v) { self_<T>(s)->localizedTitle = obj_cast<NSString>(v); });
    addMethod(k, "localizedSubtitle", +[](id s, SEL) { return stringProperty(self_<T>(s)->localizedSubtitle); });
    addMethod(k, "setLocalizedSubtitle:", +[](id s, SEL, id v) { self_<T>(s)->localizedSubtitle = obj_cast<NSString>(v); });
    addMethod(k, "type", +[](id s, SEL) { return stringProperty(self_<T>(s)->type); });
    addMethod(k, "setType:", +[](id s, SEL, id v) { self_<T>(s)->type = obj_cast<NSString>(v); });
    addMethod(k, "bundleIdentifierToLaunch", +[](id s, SEL) { return stringProperty(self_<T>(s)->bundleIdentifierToLaunch); });
    addMethod(k, "setBundleIdentifierToLaunch:", +[](id s, SEL, id v) { self_<T>(s)->bundleIdentifierToLaunch = obj_cast<NSString>(v); });
    addMethod(k, "userInfo", +[](id s, SEL) { return self_<T>(s)->userInfo; });
    addMethod(k, "icon", +[](id s, SEL) { return self_<T>(s)->icon; });
    return k;
  }();
  return c;
}

Ref<SBSApplicationShortcutItem> SBSApplicationShortcutItem::make(std::string_view title, std::string_view type,
                                                                 std::string_view bundle) {
  auto item = ref_cast<SBSApplicationShortcutItem>(class_createInstance(cls()));
  item->localizedTitle = NSString::withUTF8(title);
  item->type = NSString::withUTF8(type);
  item->bundleIdentifierToLaunch = NSString::withUTF8(bundle);
  return item;
}

Class SBIconView::cls() {
  static Class c = [] {
    Class k = objc_defineClass("SBIconView", NSObjectClass(), makeObject<SBIconView>);
    addMethod(k, "applicationShortcutItems", +[](id s, SEL) -> StrongId {
      // Counts the queries that reach this method, so a replacement that does not call through
      // leaves the number alone.
      ++self_<SBIconView>(s)->shortcutQueries;
      return self_<SBIconView>(s)->stockItems;
    });
    // Added to the metaclass, so the message goes to SBIconView itself and not to an instance. The
    // icon view argument is ignored.
    addMethod(object_getClass(classObject(k)), "activateShortcut:withBundleIdentifier:forIconView:",
              +[](id, SEL, id item, id bundle, id) { activate(item, bundle); });
    return k;
  }();
  return c;
}

// Registering SBIconView does not add this method; the host picks the class that gets it. That
// class's instances must be SBIconView objects, since the getter casts without a check.
void SBIconView::offerBundleIdentifier(Class k) {
  addMethod(k, "applicationBundleIdentifier", +[](id s, SEL) { return stringProperty(self_<SBIconView>(s)->bundleIdentifier); });
}

void SBIconView::offerBundleIdentifierForShortcuts(Class k) {
  addMethod(k, "applicationBundleIdentifierForShortcuts",
            +[](id s, SEL) { return stringProperty(self_<SBIconView>(s)->bundleIdentifier); });
}

Class SBUIAppIconForceTouchControllerDataProvider::cls() {
  static Class c = [] {
    using T = SBUIAppIconForceTouchControllerDataProvider;
    Class k = objc_defineClass("SBUIAppIconForceTouchControllerDataProvider", NSObjectClass(), makeObject<T>);
    addMethod(k, "applicationBundleIdentifier", +[](id s, SEL) { return stringProperty(self_<T>(s)->bundleIdentifier); });
    addMethod(k, "applicationShortcutItems", +[](id s, SEL) -> StrongId {
      ++self_<T>(s)->shortcutQueries;
      return self_<T>(s)->stockItems;
    });
    return k;
  }();
  return c;
}

Class SBUIAppIconForceTouchController::cls() {
  static Class c = [] {
    using T = SBUIAppIconForceTouchController;
    Class k = objc_defineClass("SBUIAppIconForceTouchController", NSObjectClass(), makeObject<T>);
    addMethod(k, "appIconForceTouchShortcutViewController:activateApplicationShortcutItem:",
              +[](id s, SEL, id, id item) {
                auto* shortcut = obj_cast<SBSApplicationShortcutItem>(item);
                // The controller's own bundle wins; the item's bundleIdentifierToLaunch counts
                // only without one, and with neither the bundle is null. With "com.a" on the
                // controller and "com.b" on the item, "com.a" is passed.
                activate(item, self_<T>(s)->bundleIdentifier ? static_cast<id>(self_<T>(s)->bundleIdentifier)
                               : shortcut ? static_cast<id>(shortcut->bundleIdentifierToLaunch) : nullptr);
              });
    return k;
  }();
  return c;
}

Class SBUIAction::cls() {
  static Class c = [] {
    Class k = objc_defineClass("SBUIAction", NSObjectClass(), makeObject<SBUIAction>);
    addMethod(k, "initWithTitle:subtitle:image:badgeView:handler:",
              +[](id s, SEL, id title, id subtitle, id image, id badge, id handler) -> StrongId {
                // Fills the object the message was sent to and returns that same object, so the
                // caller allocates it first. Title and subtitle end up null when they are not
                // strings; image, badge view and handler are stored without a type check.
                auto* a = self_<SBUIAction>(s);
                a->title = obj_cast<NSString>(title);
                a->subtitle = obj_cast<NSString>(subtitle);
                a->image = image;
                a->badgeView = badge;
                a->handler = handler;
                return StrongId(s);
              });
    addMethod(k, "title", +[](id s, SEL) { return stringProperty(self_<SBUIAction>(s)->title); });
    return k;
  }();
  return c;
}

Class ContextMenuActionView::cls() {
  static Class c = [] {
    using T = ContextMenuActionView;
    // The runtime name starts with _UI, which the C++ type's name lacks; code that looks the class
    // up by name must use the runtime one.
    Class k = objc_defineClass("_UIContextMenuActionView", NSObjectClass(), makeObject<T>);
    addMethod(k, "initWithTitle:subtitle:image:", +[](id s, SEL, id title, id subtitle, id image) -> StrongId {
      self_<T>(s)->title = obj_cast<NSString>(title);
      self_<T>(s)->subtitle = obj_cast<NSString>(subtitle);
      self_<T>(s)->image = image;
      return StrongId(s);
    });
    addMethod(k, "setTitle:", +[](id s, SEL, id title) { self_<T>(s)->title = obj_cast<NSString>(title); });
    addMethod(k, "title", +[](id s, SEL) { return stringProperty(self_<T>(s)->title); });
    return k;
  }();
  return c;
}

Class ContextMenuCellContentView::cls() {
  static Class c = [] {
    using T = ContextMenuCellContentView;
    Class k = objc_defineClass("_UIContextMenuCellContentView", NSObjectClass(), makeObject<T>);
    addMethod(k, "setTitle:", +[](id s, SEL, id title) { self_<T>(s)->title = obj_cast<NSString>(title); });
    addMethod(k, "title", +[](id s, SEL) { return stringProperty(self_<T>(s)->title); });
    return k;
  }();
  return c;
}

// All seven derive straight from the root class and none from another, so the order here is free.
void springboard::registerClasses() {
  SBSApplicationShortcutItem::cls();
  SBIconView::cls();
  SBUIAppIconForceTouchControllerDataProvider::cls();
  SBUIAppIconForceTouchController::cls();
  SBUIAction::cls();
  ContextMenuActionView::cls();
  ContextMenuCellContentView::cls();
}
