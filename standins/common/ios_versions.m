/* ios_versions.m — the table of ios_versions.def, asked and applied over GCC's runtime. */
#include "ios_versions.h"

#include <objc/runtime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void __objc_update_dispatch_table_for_class(Class cls);

typedef struct {
  const char *name, *compiledAs, *from, *until;
} ClassRow;
typedef struct {
  const char *cls;
  char side;
  const char *selector, *from, *until;
} SelectorRow;

static const char *const kVersions[] = {
#define FL_IOS_VERSION(v) v,
#include "ios_versions.def"
};
static const ClassRow kClasses[] = {
#define FL_IOS_CLASS(name, compiledAs, from, until, source) {name, compiledAs, from, until},
#include "ios_versions.def"
};
static const SelectorRow kSelectors[] = {
#define FL_IOS_SELECTOR(cls, side, selector, from, until, source) {cls, side, selector, from, until},
#include "ios_versions.def"
};
#define COUNT(a) (sizeof(a) / sizeof((a)[0]))

/* "14.8" as 140800, "12.5.1" as 120501; -1 for anything else. */
static long versionNumber(const char *v) {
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

static int inRange(long v, const char *from, const char *until) {
  return v >= versionNumber(from) && (!*until || v < versionNumber(until));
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
  long v = versionNumber(version);
  int named = 0;
  for (size_t i = 0; i < COUNT(kClasses); ++i)
    if (strcmp(kClasses[i].name, className) == 0) {
      named = 1;
      if (inRange(v, kClasses[i].from, kClasses[i].until)) return 1;
    }
  return !named;
}

int FLIOSVersionHasSelector(const char *version, const char *className, char side, const char *selector) {
  if (!FLIOSVersionHasClass(version, className)) return 0;
  long v = versionNumber(version);
  int named = 0;
  for (size_t i = 0; i < COUNT(kSelectors); ++i) {
    const SelectorRow *r = &kSelectors[i];
    if (r->side != side || strcmp(r->cls, className) != 0 || strcmp(r->selector, selector) != 0) continue;
    named = 1;
    if (inRange(v, r->from, r->until)) return 1;
  }
  return !named;
}

static const char *registered;

const char *FLIOSRegisteredVersion(void) { return registered; }

void FLIOSRegisterVersion(const char *version) {
  if (registered) {
    if (strcmp(registered, version) == 0) return;
    fprintf(stderr, "the stand-in classes are iOS %s's already; they cannot become %s's\n", registered, version);
    abort();
  }
  /* A version that is no number has none of the versioned classes. */
  long v = versionNumber(version);
  registered = strdup(version);  /* kept for the process's lifetime */
  for (size_t i = 0; i < COUNT(kClasses); ++i) {
    const ClassRow *r = &kClasses[i];
    Class compiled = objc_lookUpClass(r->compiledAs);
    if (!compiled || !inRange(v, r->from, r->until) || objc_lookUpClass(r->name)) continue;
    Class cls = objc_allocateClassPair(compiled, r->name, 0);
    objc_registerClassPair(cls);
  }
  for (size_t i = 0; i < COUNT(kSelectors); ++i) {
    const SelectorRow *r = &kSelectors[i];
    Class cls = objc_lookUpClass(r->cls);
    if (!cls || !inRange(v, r->from, r->until)) continue;
    Class target = r->side == '+' ? object_getClass((id)cls) : cls;
    SEL sel = sel_registerName(r->selector);
    if (class_getInstanceMethod(target, sel)) continue; /* compiled in under its own name */
    char compiledName[256];
    snprintf(compiledName, sizeof compiledName, "fl_%s", r->selector);
    Method m = class_getInstanceMethod(target, sel_registerName(compiledName));
    if (!m) {
      fprintf(stderr, "the stand-in %s has neither %c%s nor %c%s\n", r->cls, r->side, r->selector, r->side, compiledName);
      abort();
    }
    class_addMethod(target, sel, method_getImplementation(m), method_getTypeEncoding(m));
    __objc_update_dispatch_table_for_class(target);
  }
}
