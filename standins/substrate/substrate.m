/* substrate.m — CydiaSubstrate's MSHookMessageEx over GCC's Objective-C runtime: a method of
   the class itself has its implementation replaced; a method the class only inherits gets an
   override on the class whose saved implementation is the superclass's, the superclass
   untouched; a Nil class or a selector nothing in the chain implements changes nothing. */
#include <objc/runtime.h>
#include <stdlib.h>

#include "substrate.h"

/* GCC's runtime: rebuilds the dispatch table of a class and of its subclasses. */
void __objc_update_dispatch_table_for_class(Class cls);

/* The class's own method for `sel`, not an inherited one. */
static Method ownMethod(Class cls, SEL sel) {
  unsigned int count = 0;
  Method *methods = class_copyMethodList(cls, &count);
  Method found = NULL;
  for (unsigned int i = 0; i < count && !found; ++i)
    if (sel_isEqual(method_getName(methods[i]), sel)) found = methods[i];
  free(methods);
  return found;
}

__attribute__((visibility("default"))) void MSHookMessageEx(Class cls, SEL sel, IMP imp, IMP *result) {
  if (!cls || !sel || !imp) return;
  Method own = ownMethod(cls, sel);
  if (own) {
    /* The slot is written before the replacement can run. */
    if (result) *result = method_getImplementation(own);
    method_setImplementation(own, imp);
    /* GCC's runtime writes the new implementation into the dispatch table of the class that
       owns the method only: a subclass already messaged keeps answering the old one. Apple's
       runtime flushes every cache, so a hooked method is what every subclass answers from
       then on; the subclasses' tables are rebuilt to match. */
    __objc_update_dispatch_table_for_class(cls);
    return;
  }
  Method inherited = class_getInstanceMethod(cls, sel);
  if (!inherited) return;
  if (result) *result = method_getImplementation(inherited);
  class_addMethod(cls, sel, imp, method_getTypeEncoding(inherited));
}
