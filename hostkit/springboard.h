// springboard.h — the private SpringBoard classes the shortcut menu speaks to, and the
// context-menu views of UIKit that draw its entries. The home screen itself (icons, their
// stock items, building and drawing a menu) belongs to the device.
#pragma once

#include <functional>

#include "host/foundation.h"

// One shortcut menu entry.
class FL_API SBSApplicationShortcutItem : public objc_object {
 public:
  static Class cls();
  // A fresh item with the three properties set, as the home screen makes its stock items.
  static Ref<SBSApplicationShortcutItem> make(std::string_view title, std::string_view type,
                                              std::string_view bundleIdentifierToLaunch);
  Ref<NSString> localizedTitle, localizedSubtitle, type, bundleIdentifierToLaunch;
  StrongId icon, userInfo;
};

// An icon on the home screen (iOS 13 and later). The class answers applicationShortcutItems
// with its stock items; the bundle-identifier methods are not the base class's: an icon view
// class answers one or both of them (see offerBundleIdentifier...).
class FL_API SBIconView : public objc_object {
 public:
  static Class cls();
  Ref<NSString> bundleIdentifier;
  Ref<NSArray> stockItems;   // nil: the platform has no list for this icon
  long shortcutQueries = 0;  // how often the platform's own applicationShortcutItems ran
  // Makes instances of `cls` answer -applicationBundleIdentifier / ...ForShortcuts with
  // their bundleIdentifier.
  static void offerBundleIdentifier(Class cls);
  static void offerBundleIdentifierForShortcuts(Class cls);
};

// The force-touch menu's data provider (before iOS 13).
class FL_API SBUIAppIconForceTouchControllerDataProvider : public objc_object {
 public:
  static Class cls();
  Ref<NSString> bundleIdentifier;
  Ref<NSArray> stockItems;
  long shortcutQueries = 0;
};

// The force-touch menu's controller (before iOS 13); its activation hands the item to the
// activation handler.
class FL_API SBUIAppIconForceTouchController : public objc_object {
 public:
  static Class cls();
  Ref<NSString> bundleIdentifier;
};

// A force-touch menu action (before iOS 13).
class FL_API SBUIAction : public objc_object {
 public:
  static Class cls();
  Ref<NSString> title, subtitle;
  StrongId image, badgeView, handler;
};

// The views of a context-menu entry (iOS 13 and later).
class FL_API ContextMenuActionView : public objc_object {
 public:
  static Class cls();
  Ref<NSString> title, subtitle;
  StrongId image;
};

class FL_API ContextMenuCellContentView : public objc_object {
 public:
  static Class cls();
  Ref<NSString> title;
};

namespace springboard {
// What the platform's own activation of a shortcut does: bring up the item's app. The host
// installs it; without one, activations are dropped.
using ActivationHandler = std::function<void(SBSApplicationShortcutItem* item, const NSString* bundleIdentifier)>;
FL_API void setActivationHandler(ActivationHandler handler);
FL_API void registerClasses();
}  // namespace springboard
