/* ios_version_table.c — the table of ios_versions.def and the questions asked of it, in plain C:
   what needs no object runtime (the device's command line) links this alone. */
#include "ios_version_table.h"

#include <string.h>

static const char *const kVersions[] = {
#define FL_IOS_VERSION(v) v,
#include "ios_versions.def"
};
const FLIOSClassRow kFLIOSClasses[] = {
#define FL_IOS_CLASS(name, compiledAs, from, until, source) {name, compiledAs, from, until},
#include "ios_versions.def"
};
const FLIOSSelectorRow kFLIOSSelectors[] = {
#define FL_IOS_SELECTOR(cls, side, selector, from, until, source) {cls, side, selector, from, until},
#include "ios_versions.def"
};
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))
const size_t kFLIOSClassCount = COUNT(kFLIOSClasses);
const size_t kFLIOSSelectorCount = COUNT(kFLIOSSelectors);

/* "14.8" as 140800, "12.5.1" as 120501; -1 for anything else. */
long FLIOSVersionNumber(const char *v) {
  long parts[3] = {0, 0, 0};
  int n = 0;
  const char *p = v;
  if (!p || !*p) return -1;
  while (n < 3) {
    if (*p < '0' || *p > '9') return -1;
    long x = 0;
    while (*p >= '0' && *p <= '9') {
      x = x * 10 + (*p++ - '0');
      if (x > 99) return -1;
    }
    parts[n++] = x;
    if (*p == 0) break;
    if (*p++ != '.') return -1;
  }
  if (*p) return -1;
  return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

int FLIOSVersionInRange(long v, const char *from, const char *until) {
  return v >= FLIOSVersionNumber(from) && (!*until || v < FLIOSVersionNumber(until));
}

int FLIOSVersionIsCovered(const char *version) {
  for (size_t i = 0; i < COUNT(kVersions); ++i)
    if (version && strcmp(version, kVersions[i]) == 0) return 1;
  return 0;
}

const char *FLIOSVersionList(void) {
  static char list[256];
  if (!list[0])
    for (size_t i = 0; i < COUNT(kVersions); ++i) {
      if (i) strncat(list, ", ", sizeof list - strlen(list) - 1);
      strncat(list, kVersions[i], sizeof list - strlen(list) - 1);
    }
  return list;
}

int FLIOSVersionHasClass(const char *version, const char *className) {
  long v = FLIOSVersionNumber(version);
  int named = 0;
  for (size_t i = 0; i < COUNT(kFLIOSClasses); ++i)
    if (strcmp(kFLIOSClasses[i].name, className) == 0) {
      named = 1;
      if (FLIOSVersionInRange(v, kFLIOSClasses[i].from, kFLIOSClasses[i].until)) return 1;
    }
  return !named;
}

int FLIOSVersionHasSelector(const char *version, const char *className, char side, const char *selector) {
  if (!FLIOSVersionHasClass(version, className)) return 0;
  long v = FLIOSVersionNumber(version);
  int named = 0;
  for (size_t i = 0; i < COUNT(kFLIOSSelectors); ++i) {
    const FLIOSSelectorRow *r = &kFLIOSSelectors[i];
    if (r->side != side || strcmp(r->cls, className) != 0 || strcmp(r->selector, selector) != 0) continue;
    named = 1;
    if (FLIOSVersionInRange(v, r->from, r->until)) return 1;
  }
  return !named;
}

