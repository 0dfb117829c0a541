/* fl_blocks.h — blocks as Objective-C code compiled by gcc handles them. gcc has no block
   syntax, and on GCC's runtime a block is not an object: its isa is the Blocks runtime's, not a
   class, so a block is never sent -retain, -copy or -release. It is kept with FLBlockCopy,
   let go with FLBlockRelease, and called through its invoke pointer, the layout of the block
   ABI that clang and Apple's runtime share. */
#ifndef FL_BLOCKS_H
#define FL_BLOCKS_H

#include <Block.h>

struct FLBlockLayout {
  void *isa;
  int flags;
  int reserved;
  void (*invoke)(void *block, ...);
};

/* A reference of the caller's to `block` (a heap copy of a stack block); nil for nil. */
static inline id FLBlockCopy(id block) { return block ? (id)_Block_copy((const void *)block) : (id)0; }
static inline void FLBlockRelease(id block) {
  if (block) _Block_release((const void *)block);
}

/* Calls a block taking one object and returning nothing; nothing for nil. */
static inline void FLCallBlock1(id block, id argument) {
  if (!block) return;
  struct FLBlockLayout *b = (struct FLBlockLayout *)(void *)block;
  ((void (*)(void *, id))b->invoke)(b, argument);
}

/* Calls a block taking nothing and returning nothing; nothing for nil. */
static inline void FLCallBlock0(id block) {
  if (!block) return;
  struct FLBlockLayout *b = (struct FLBlockLayout *)(void *)block;
  ((void (*)(void *))b->invoke)(b);
}

#endif
