/* SpringBoard.h — the private SpringBoard classes the shortcut menu speaks to, and the
   context-menu views of UIKit that draw its entries, as Objective-C classes. The home screen
   itself (icons, their stock items, building and drawing a menu) belongs to the device; what it
   controls of these classes is in host/SpringBoardControls.h. */
#ifndef FL_SPRINGBOARD_H
#define FL_SPRINGBOARD_H

#import "UIKit.h"

/* One shortcut menu entry. The strings are copies of what was set. */
@interface SBSApplicationShortcutItem : NSObject {
 @public
  NSString *_localizedTitle, *_localizedSubtitle, *_type, *_bundleIdentifierToLaunch;
  id _icon;
  NSDictionary *_userInfo;
}
- (NSString *)localizedTitle;
- (void)setLocalizedTitle:(NSString *)title;
- (NSString *)localizedSubtitle;
- (void)setLocalizedSubtitle:(NSString *)subtitle;
- (NSString *)type;
- (void)setType:(NSString *)type;
- (NSString *)bundleIdentifierToLaunch;
- (void)setBundleIdentifierToLaunch:(NSString *)bundleIdentifier;
- (id)icon;
- (void)setIcon:(id)icon;
- (NSDictionary *)userInfo;
- (void)setUserInfo:(NSDictionary *)userInfo;
@end

/* A shortcut item's icon: the base class of every kind, and (iOS 13 and later) the icon of a
   system image, named by its SF Symbol name. */
@interface SBSApplicationShortcutIcon : NSObject
@end

@interface FLDeviceSBSApplicationShortcutSystemPrivateIcon : SBSApplicationShortcutIcon {
 @public
  NSString *_systemImageName;
}
- (id)fl_initWithSystemImageName:(NSString *)name;
- (NSString *)fl_systemImageName;
@end

/* An icon on the home screen (iOS 13 and later). The bundle-identifier methods are not the base
   class's: an icon view class answers one or both of them (FLIconViewClassOffer...). */
@interface SBIconView : NSObject {
 @public
  NSString *_bundleIdentifier;
  NSArray *_stockItems; /* nil: the platform has no list for this icon */
  long _shortcutQueries;
}
/* Versioned (ios_versions.def): each method below is compiled as fl_ + its selector and answers
   under its own name on the versions that have it. */
/* The stock items; every call counts as a query. */
- (NSArray *)fl_applicationShortcutItems;
/* What the platform's own activation does: hands the item to the host's activation handler. */
+ (void)fl_activateShortcut:(SBSApplicationShortcutItem *)item
       withBundleIdentifier:(NSString *)bundleIdentifier
                forIconView:(SBIconView *)iconView;
@end

/* The classes that exist on some versions only are compiled as FLDevice + their name; on the
   versions that have them (ios_versions.def) the class of their own name is a subclass of it,
   with the fl_ methods answering under their own selectors. */

/* The force-touch menu's data provider (before iOS 13). */
@interface FLDeviceSBUIAppIconForceTouchControllerDataProvider : NSObject {
 @public
  NSString *_bundleIdentifier;
  NSArray *_stockItems;
  long _shortcutQueries;
}
- (NSString *)fl_applicationBundleIdentifier;
- (NSArray *)fl_applicationShortcutItems; /* counts as a query */
@end

/* The force-touch menu's controller (before iOS 13). Activating an item hands it to the
   activation handler, with the controller's bundle identifier, else the item's. */
@interface FLDeviceSBUIAppIconForceTouchController : NSObject {
 @public
  NSString *_bundleIdentifier;
}
- (void)fl_appIconForceTouchShortcutViewController:(id)viewController
                   activateApplicationShortcutItem:(SBSApplicationShortcutItem *)item;
@end

/* A force-touch menu action. The handler is a block; the action keeps a copy. The initialiser is
   not on 13 (versioned). */
@interface SBUIAction : NSObject {
 @public
  NSString *_title, *_subtitle;
  id _image, _badgeView, _handler;
}
- (id)fl_initWithTitle:(NSString *)title subtitle:(NSString *)subtitle image:(id)image badgeView:(id)badgeView handler:(id)handler;
- (NSString *)title;
@end

/* The views of a context-menu entry (iOS 13 and later): on 13 and 14 an action view, made with
   its title on 13, given it with setTitle: on 14; from 15 a cell content view, given it with
   setTitle:, and from 16 also with setAttributedTitle:. What a view draws is its title
   (FLContextMenuViewTitle). */
@interface FLDevice_UIContextMenuActionView : NSObject {
 @public
  NSString *_title, *_subtitle;
  id _image;
}
- (id)fl_initWithTitle:(NSString *)title subtitle:(NSString *)subtitle image:(id)image;
- (void)fl_setTitle:(NSString *)title;
@end

@interface FLDevice_UIContextMenuCellContentView : NSObject {
 @public
  NSString *_title;
}
- (void)fl_setTitle:(NSString *)title;
/* Draws the attributed string's characters. */
- (void)fl_setAttributedTitle:(NSAttributedString *)title;
@end

#endif
