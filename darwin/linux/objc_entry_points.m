/* objc_entry_points.m — the entry points Apple's Objective-C runtime has and GCC's lacks, for
   the Linux build of the backend: reference counting (objc_retain, objc_release,
   objc_autorelease) and autorelease pools (objc_autoreleasePoolPush/Pop), each the message
   GNUstep Base answers, and object_getClass, which GCC's runtime has only as an inline
   function of its header. On GCC's runtime a block is not an object (its isa is the Blocks
   runtime's, not a class), so a block is retained and released through the Blocks runtime, and
   autoreleased through an object that releases it. */
#import <Foundation/NSAutoreleasePool.h>
#import <Foundation/NSObject.h>
#include <Block.h>

#define FL_EXPORT __attribute__((visibility("default")))

extern void *_NSConcreteStackBlock[];
extern void *_NSConcreteMallocBlock[];
extern void *_NSConcreteGlobalBlock[];

static void *isaOf(id obj) { return *(void **)(void *)obj; }

/* The Blocks runtime's flags word, after the isa; a heap copy carries BLOCK_NEEDS_FREE. Debian's
   Blocks runtime, built without Objective-C, leaves a heap copy's isa the stack block's, so the
   flag, not the isa, tells a heap block from one still on the stack. */
enum { kBlockNeedsFree = 1 << 24 };
static int flagsOf(id obj) { return ((const int *)(const void *)obj)[sizeof(void *) / sizeof(int)]; }

static BOOL isBlockClass(void *isa) {
  return isa == (void *)_NSConcreteMallocBlock || isa == (void *)_NSConcreteGlobalBlock ||
         isa == (void *)_NSConcreteStackBlock;
}

/* A block on the heap or a global one; a stack block is retained and released as Apple's
   runtime does it, by nothing at all (it must be copied to outlive its frame). */
static BOOL isBlock(id obj) { return isBlockClass(isaOf(obj)); }
static BOOL isStackBlock(id obj) {
  return isaOf(obj) == (void *)_NSConcreteStackBlock && !(flagsOf(obj) & kBlockNeedsFree);
}

/* Holds one reference to a block until the pool that holds it drains. */
@interface FLAutoreleasedBlock : NSObject {
 @public
  const void *block;
}
@end

@implementation FLAutoreleasedBlock
- (void)dealloc {
  _Block_release(block);
  [super dealloc];
}
@end

FL_EXPORT id objc_retain(id obj) {
  if (!obj || isStackBlock(obj)) return obj;
  if (isBlock(obj)) return (id)_Block_copy((const void *)obj);
  return [obj retain];
}

FL_EXPORT void objc_release(id obj) {
  if (!obj || isStackBlock(obj)) return;
  if (isBlock(obj)) {
    _Block_release((const void *)obj);
    return;
  }
  [obj release];
}

FL_EXPORT id objc_autorelease(id obj) {
  if (!obj || isStackBlock(obj)) return obj;
  if (isBlock(obj)) {
    FLAutoreleasedBlock *holder = [FLAutoreleasedBlock new];
    holder->block = (const void *)obj;
    [holder autorelease];
    return obj;
  }
  return [obj autorelease];
}

/* The header's inline function, under the name Apple's runtime exports. The inline itself is
   never called here: a call would make the compiler emit it under that same name. */
FL_EXPORT Class exportedObjectGetClass(id obj) __asm__("object_getClass");
Class exportedObjectGetClass(id obj) { return obj ? obj->class_pointer : Nil; }

FL_EXPORT void *objc_autoreleasePoolPush(void) { return (void *)[NSAutoreleasePool new]; }

FL_EXPORT void objc_autoreleasePoolPop(void *pool) { [(NSAutoreleasePool *)pool release]; }
