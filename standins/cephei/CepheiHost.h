/* CepheiHost.h — what a host program (a test, a device program) asks of the HBPreferences
   stand-in beyond its messages. Main thread only. C linkage. */
#ifndef FL_CEPHEI_HOST_H
#define FL_CEPHEI_HOST_H

#include <stddef.h>

#include <objc/objc.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One registration of an HBPreferences instance. */
typedef struct FLPreferenceBinding {
  const char *key;   /* UTF-8; valid while the instance lives */
  int flag;          /* 1: -registerBool:default:forKey:, 0: -registerObject:default:forKey: */
  BOOL flagDefault;  /* for a flag */
  id objectDefault;  /* for an object: the default, owned by the instance; nil for a flag */
} FLPreferenceBinding;

/* Fills out[0 .. capacity) with the registrations of `preferences`, in registration order, and
   answers how many there are (possibly more than capacity). */
size_t FLPreferencesBindings(id preferences, FLPreferenceBinding *out, size_t capacity);
/* Reads the domain again and rewrites every variable, as the reload notification does. */
void FLPreferencesReload(id preferences);

#ifdef __cplusplus
}
#endif

#endif
