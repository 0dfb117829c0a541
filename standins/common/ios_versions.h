/* ios_versions.h — the device's iOS versions: which private classes and selectors each has
   (ios_versions.def), and the registration that makes a process's stand-in classes those of one
   version. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Whether a device can be started as `version` (one of the table's versions). */
int FLIOSVersionIsCovered(const char *version);
/* The covered versions, ", " between them. */
const char *FLIOSVersionList(void);
/* Whether `version` has the class, or the selector on the class (`side` '-' or '+'), as the table
   says; a class or selector the table does not name is on every version. */
int FLIOSVersionHasClass(const char *version, const char *className);
int FLIOSVersionHasSelector(const char *version, const char *className, char side, const char *selector);

/* Registers, in this process, the versioned classes and selectors `version` has, of the stand-in
   libraries loaded. Once per process: a second call for another version stops the process (a
   class cannot be taken back). */
void FLIOSRegisterVersion(const char *version);
/* The version registered; NULL before. */
const char *FLIOSRegisteredVersion(void);

#ifdef __cplusplus
}
#endif
