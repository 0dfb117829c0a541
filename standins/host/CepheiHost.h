/* CepheiHost.h — what a host program (a test, a device program) asks of the HBPreferences
   stand-in beyond its messages. Main thread only. C linkage. */
#ifndef FL_CEPHEI_HOST_H
#define FL_CEPHEI_HOST_H

#include "FLHostFace.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One registration of an HBPreferences instance. */
typedef struct FLPreferenceBinding {
  const char *key;   /* UTF-8; valid while the instance lives */
  int flag;          /* 1: -registerBool:default:forKey:, 0: -registerObject:default:forKey: */
  bool flagDefault;  /* for a flag */
  id objectDefault;  /* for an object: the default, owned by the instance; nil for a flag */
} FLPreferenceBinding;

/* Fills out[0 .. capacity) with the registrations of `preferences`, in registration order, and
   answers how many there are (possibly more than capacity). */
size_t FLPreferencesBindings(id preferences, FLPreferenceBinding *out, size_t capacity);
/* Reads the domain again and rewrites every variable, as the reload notification does. */
void FLPreferencesReload(id preferences);

/* Where every instance reads its domain, as HBPreferences asks the preference daemon (cfprefsd)
   on a phone: `source` answers the domain `identifier` (an NSString) as it stands now, an
   autoreleased NSDictionary (an empty one for a domain nobody has written), or nil when the domain
   cannot be read. A read that answers no dictionary is refused: the variables keep the values last
   read and no change block runs. Until a source is set, and once NULL is set, every read is
   refused, so the variables hold their defaults. */
typedef id (*FLPreferencesDomainSource)(id identifier, void *context);
void FLPreferencesSetDomainSource(FLPreferencesDomainSource source, void *context);

/* How a write through -[HBPreferences setObject:forKey:] went, as the host's writer answers it. */
typedef enum FLPreferencesWriteOutcome {
  FLPreferencesWritten = 0,         /* the key is set (or removed) in the domain */
  FLPreferencesWriteRefused = 1,    /* nothing written (a domain that cannot be written, a value that is
                                       no property list): the preference daemon says nothing of it */
  FLPreferencesWriteNotMobile = 2,  /* nothing written: the writer is not the user mobile, whose writes
                                       Cephei alone takes; -setObject:forKey: raises */
} FLPreferencesWriteOutcome;

/* Where every instance writes, as HBPreferences hands a phone's writes to the preference daemon:
   `writer` sets `key` (an NSString) of the domain `identifier` to `value` (nil removes the key),
   serialised with every other writer of the domain and under its lock, so the keys others wrote
   stay. Until a writer is set, and once NULL is set, every write is refused. */
typedef FLPreferencesWriteOutcome (*FLPreferencesDomainWriter)(id identifier, id key, id value, void *context);
void FLPreferencesSetDomainWriter(FLPreferencesDomainWriter writer, void *context);

/* The flag a domain's object makes, for -registerBool:default:forKey: and -boolForKey: alike, and
   for whatever shows a domain's flag as the library reads it: a number's or a string's
   boolValue, NO for an object of any other type, `absent` for nil. */
bool FLPreferencesFlagOf(id value, bool absent);

#ifdef __cplusplus
}
#endif

#endif
