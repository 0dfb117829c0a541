/* ios_versions.m — the registration that makes a process's stand-in classes those of one iOS
   version, over GCC's runtime, from the table of ios_version_table.c. */
#include "ios_versions.h"

#include <objc/runtime.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ios_version_table.h"

void __objc_update_dispatch_table_for_class(Class cls);

static const char *registered;

const char *FLIOSRegisteredVersion(void) { return registered; }

void FLIOSRegisterVersion(const char *version) {
  if (registered) {
    if (strcmp(registered, version) == 0) return;
    fprintf(stderr, "the stand-in classes are iOS %s's already; they cannot become %s's\n", registered, version);
    abort();
  }
  /* A version that is no number has none of the versioned classes. */
  long v = FLIOSVersionNumber(version);
  registered = strdup(version);  /* kept for the process's lifetime */
  for (size_t i = 0; i < kFLIOSClassCount; ++i) {
    const FLIOSClassRow *r = &kFLIOSClasses[i];
    Class compiled = objc_lookUpClass(r->compiledAs);
    if (!compiled || !FLIOSVersionInRange(v, r->from, r->until) || objc_lookUpClass(r->name)) continue;
    Class cls = objc_allocateClassPair(compiled, r->name, 0);
    objc_registerClassPair(cls);
  }
  for (size_t i = 0; i < kFLIOSSelectorCount; ++i) {
    const FLIOSSelectorRow *r = &kFLIOSSelectors[i];
    Class cls = objc_lookUpClass(r->cls);
    if (!cls || !FLIOSVersionInRange(v, r->from, r->until)) continue;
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
