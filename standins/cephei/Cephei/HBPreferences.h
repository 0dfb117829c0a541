/* Cephei/HBPreferences.h — the preference library's HBPreferences: variables bound to the keys
   of a domain, as the host's source of domains answers it (host/CepheiHost.h; on a phone, the
   preference daemon), re-read whenever the Darwin notification "<identifier>/ReloadPrefs"
   arrives.

   A read the source refuses (a domain it cannot read, a torn write) changes nothing; a domain
   nobody has written is empty. Otherwise keys bind one by one: a value of an unexpected type
   costs that key alone.

   gcc has no block syntax: a change block is typed `id` here, a block taking nothing and
   returning nothing. Main thread only. */
#import <Foundation/NSObject.h>

@class NSString;

@interface HBPreferences : NSObject {
 @private
  void *_store;
}

/* An autoreleased instance for `identifier`. */
+ (id)preferencesForIdentifier:(NSString *)identifier;
/* Reads the domain once and observes its reload notification from now on. */
- (id)initWithIdentifier:(NSString *)identifier;
- (NSString *)identifier;

/* The variable holds the key's value before this returns, and follows it at every reload: a
   number's or a string's boolValue, NO for a value of any other type, the default when the key
   is absent. */
- (void)registerBool:(BOOL *)variable default:(BOOL)defaultValue forKey:(NSString *)key;
/* The stored object, whatever its type, with a reference of the variable's own: the store
   retains what it puts in *variable and releases what was there. The default when absent. */
- (void)registerObject:(id *)variable default:(id)defaultValue forKey:(NSString *)key;
/* `block` (copied) runs once before this returns, then after every reload that read the
   domain, once every bound variable holds its new value. */
- (void)registerPreferenceChangeBlock:(id)block;

/* Writes `value` for `key` into the domain through the host's writer (host/CepheiHost.h), as
   Cephei hands a write to the preference daemon: other keys stay as other writers left them; nil
   removes the key. A write the daemon refuses changes nothing and says nothing. Raises
   HBPreferencesNotMobileException when the writer is not the user mobile. Neither the bound
   variables nor -objectForKey: change before the next reload: whoever writes posts the reload
   notification. Posts HBPreferencesDidChangeNotification (this instance) on the default
   notification center after a write. A nil key writes nothing. */
- (void)setObject:(id)value forKey:(NSString *)key;
- (void)removeObjectForKey:(NSString *)key;

/* The domain's value for `key` as last read, or nil. */
- (id)objectForKey:(NSString *)key;
/* The value's boolValue, as a bound flag would hold it with a default of NO. */
- (BOOL)boolForKey:(NSString *)key;

@end
