/* NSString+Apple.m — the string operations FernLoop uses, answered as Apple's Foundation answers
   them where GNUstep Base differs; installed when this library loads, before any tweak is. What
   each replacement mends, and the test that shows it, is in host/FoundationAppleHost.h. */
#import <Foundation/Foundation.h>

#include <objc/runtime.h>
#include <stdlib.h>
#include <string.h>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "FoundationAppleHost.h"

/* A string that holds exactly the code units it was made of. GNUstep Base makes no string of a
   buffer that starts with U+FEFF or U+FFFE (it reads them as a byte order mark: the first is
   dropped, the second swaps the bytes of the rest) or that holds a lone surrogate (the
   initialiser answers nil); Apple's does, as CFString holds any UTF-16. Everything else of
   NSString GNUstep builds on the three primitives. */
static void installAppleStringOperations(void);

@interface FLUnitString : NSString {
  unichar *_units;
  NSUInteger _count;
}
- (id)initWithUnits:(const unichar *)units count:(NSUInteger)count;
@end

@implementation FLUnitString
+ (void)load {
  installAppleStringOperations();
}
- (id)initWithUnits:(const unichar *)units count:(NSUInteger)count {
  if ((self = [super init]) == nil) return nil;
  _units = malloc(count ? count * sizeof(unichar) : 1);
  if (_units == NULL) {
    [self release];
    return nil;
  }
  if (count) memcpy(_units, units, count * sizeof(unichar));
  _count = count;
  return self;
}
- (void)dealloc {
  free(_units);
  [super dealloc];
}
- (NSUInteger)length {
  return _count;
}
- (unichar)characterAtIndex:(NSUInteger)index {
  if (index >= _count) [NSException raise:NSRangeException format:@"index %lu beyond length %lu", (unsigned long)index, (unsigned long)_count];
  return _units[index];
}
- (void)getCharacters:(unichar *)buffer range:(NSRange)range {
  if (range.location > _count || range.length > _count - range.location)
    [NSException raise:NSRangeException format:@"range {%lu, %lu} beyond length %lu", (unsigned long)range.location,
                                               (unsigned long)range.length, (unsigned long)_count];
  if (range.length) memcpy(buffer, _units + range.location, range.length * sizeof(unichar));
}
- (id)copyWithZone:(NSZone *)zone {
  (void)zone;
  return [self retain];
}
@end


/* ---- what the replacements share ------------------------------------------------------------- */

/* The units of `s`, in a buffer the caller frees; NULL when out of memory. */
static unichar *copyUnits(NSString *s, NSUInteger *count) {
  NSUInteger n = [s length];
  unichar *units = malloc(n ? n * sizeof(unichar) : 1);
  if (units && n) [s getCharacters:units range:NSMakeRange(0, n)];
  *count = n;
  return units;
}

/* Whether GNUstep Base would refuse or change a buffer of these units. */
static BOOL gnustepAltersUnits(const unichar *units, NSUInteger count) {
  if (count > 0 && (units[0] == 0xFEFF || units[0] == 0xFFFE)) return YES;
  for (NSUInteger i = 0; i < count; ++i) {
    if (U16_IS_LEAD(units[i]) && i + 1 < count && U16_IS_TRAIL(units[i + 1])) {
      ++i;
    } else if (U16_IS_SURROGATE(units[i])) {
      return YES;
    }
  }
  return NO;
}

/* The code point at `*i` (a pair of surrogates as one, a lone one as itself); `*i` moves past it. */
static UChar32 nextCodePoint(const unichar *units, NSUInteger count, NSUInteger *i) {
  UChar32 c = units[(*i)++];
  if (U16_IS_LEAD(c) && *i < count && U16_IS_TRAIL(units[*i])) c = U16_GET_SUPPLEMENTARY(c, units[(*i)++]);
  return c;
}

/* Function pointers pass through IMP by way of a function type of no arguments, which converts
   to and from every other. */
#define AS_IMP(f) ((IMP)(void (*)(void))(f))
#define FROM_IMP(type, imp) ((type)(void (*)(void))(imp))

/* The original implementations, kept per selector for the classes whose own ones were replaced. */
typedef id (*InitCharsIMP)(id, SEL, const unichar *, NSUInteger);
static InitCharsIMP placeholderInitWithCharacters;
static InitCharsIMP mutableInitWithCharacters;

/* Whether `c` has an implementation of `sel` of its own, not only an inherited one. */
static BOOL ownsMethod(Class c, SEL sel) {
  unsigned int count = 0;
  Method *methods = class_copyMethodList(c, &count);
  BOOL own = NO;
  for (unsigned int m = 0; m < count && !own; ++m) own = sel_isEqual(method_getName(methods[m]), sel);
  free(methods);
  return own;
}

/* Makes `imp` the implementation of `sel` on `c` alone: its own method is given the new
   implementation, an inherited one is overridden (GCC's class_replaceMethod would change the
   superclass's method instead). Answers the implementation `c` had. */
static IMP overrideOn(Class c, SEL sel, IMP imp) {
  Method m = class_getInstanceMethod(c, sel);
  if (!m) return NULL;
  IMP before = method_getImplementation(m);
  if (ownsMethod(c, sel)) {
    method_setImplementation(m, imp);
  } else {
    class_addMethod(c, sel, imp, method_getTypeEncoding(m));
  }
  return before;
}

/* Replaces `sel` with `imp` on `root` and on every subclass of it that has an implementation of
   its own: GNUstep's concrete string classes override many of NSString's methods. */
static void replaceEverywhere(Class root, SEL sel, IMP imp) {
  int n = objc_getClassList(NULL, 0);
  Class *classes = malloc(sizeof(Class) * (size_t)(n > 0 ? n : 1));
  if (!classes) return;
  n = objc_getClassList(classes, n);
  for (int k = 0; k < n; ++k) {
    Class c = classes[k];
    BOOL under = NO;
    for (Class s = c; s && !under; s = class_getSuperclass(s)) under = s == root;
    if (under && (c == root || ownsMethod(c, sel))) overrideOn(c, sel, imp);
  }
  free(classes);
}

/* ---- strings from code units ----------------------------------------------------------------- */

/* -initWithCharacters:length: keeps every unit given, as Apple documents it ("a given number of
   characters from a given C array of UTF-16 code units"). */
static id placeholderInitWithCharactersKeepingUnits(id self, SEL _cmd, const unichar *chars, NSUInteger length) {
  if (!gnustepAltersUnits(chars, length)) return placeholderInitWithCharacters(self, _cmd, chars, length);
  /* The placeholder is GNUstep's shared one: the answer is a string of another class. */
  return [[FLUnitString alloc] initWithUnits:chars count:length];
}

static id mutableInitWithCharactersKeepingUnits(id self, SEL _cmd, const unichar *chars, NSUInteger length) {
  if (!gnustepAltersUnits(chars, length)) return mutableInitWithCharacters(self, _cmd, chars, length);
  self = [self initWithCapacity:length];
  FLUnitString *units = [[FLUnitString alloc] initWithUnits:chars count:length];
  [self appendString:units];
  [units release];
  return self;
}

typedef id (*InitCharsNoCopyIMP)(id, SEL, unichar *, NSUInteger, BOOL);
static InitCharsNoCopyIMP placeholderInitWithCharactersNoCopy;
static InitCharsNoCopyIMP mutableInitWithCharactersNoCopy;

/* The buffer handed over is freed once its units are copied, as the string would have freed it. */
static id placeholderInitWithCharactersNoCopyKeepingUnits(id self, SEL _cmd, unichar *chars, NSUInteger length, BOOL free_) {
  if (!gnustepAltersUnits(chars, length)) return placeholderInitWithCharactersNoCopy(self, _cmd, chars, length, free_);
  id out = placeholderInitWithCharactersKeepingUnits(self, @selector(initWithCharacters:length:), chars, length);
  if (free_) free(chars);
  return out;
}

static id mutableInitWithCharactersNoCopyKeepingUnits(id self, SEL _cmd, unichar *chars, NSUInteger length, BOOL free_) {
  if (!gnustepAltersUnits(chars, length)) return mutableInitWithCharactersNoCopy(self, _cmd, chars, length, free_);
  id out = mutableInitWithCharactersKeepingUnits(self, @selector(initWithCharacters:length:), chars, length);
  if (free_) free(chars);
  return out;
}

static NSString *stringOfUnits(const unichar *units, NSUInteger count) {
  return [[[NSString alloc] initWithCharacters:units length:count] autorelease];
}

/* ---- equality -------------------------------------------------------------------------------- */

/* Code unit for code unit: Apple's -isEqualToString: is a literal comparison (a precomposed "é"
   is not "e" and a combining accent); GNUstep Base's compares canonically. -isEqual: of a string
   is the same test for a string argument, NO for anything else. */
static BOOL literallyEqual(NSString *a, NSString *b) {
  if (a == b) return YES;
  if (b == nil) return NO;
  NSUInteger n = [a length];
  if ([b length] != n) return NO;
  enum { kChunk = 64 };
  unichar x[kChunk], y[kChunk];
  for (NSUInteger at = 0; at < n; at += kChunk) {
    NSRange r = NSMakeRange(at, n - at < kChunk ? n - at : kChunk);
    [a getCharacters:x range:r];
    [b getCharacters:y range:r];
    if (memcmp(x, y, r.length * sizeof(unichar)) != 0) return NO;
  }
  return YES;
}

static BOOL isEqualToStringLiterally(id self, SEL _cmd, NSString *other) {
  (void)_cmd;
  return literallyEqual(self, other);
}

static BOOL isEqualLiterally(id self, SEL _cmd, id other) {
  (void)_cmd;
  if (self == other) return YES;
  return other != nil && [other isKindOfClass:[NSString class]] && literallyEqual(self, other);
}

/* ---- character sets -------------------------------------------------------------------------- */

/* Apple's documented set: general categories Zs, Zl and Zp, U+0009 to U+000D and U+0085.
   GNUstep Base's adds U+200B, ZERO WIDTH SPACE, a format character (Cf) since Unicode 4.0.1. */
static id whitespaceAndNewlineSet(id self, SEL _cmd) {
  (void)self;
  (void)_cmd;
  static NSCharacterSet *set;
  if (set == nil) {
    NSMutableCharacterSet *m = [[NSMutableCharacterSet alloc] init];
    [m addCharactersInRange:NSMakeRange(0x09, 5)];
    [m addCharactersInRange:NSMakeRange(0x85, 1)];
    for (UChar32 c = 0; c <= 0xFFFF; ++c) {
      int8_t type = u_charType(c);
      if (type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR)
        [m addCharactersInRange:NSMakeRange((NSUInteger)c, 1)];
    }
    set = [m copy];
    [m release];
  }
  return set;
}

/* -rangeOfCharacterFromSet: looks at characters, a pair of surrogates as the one character it
   is, as Apple's does (CFStringFindCharacterFromSet); GNUstep Base's asks the set of each code
   unit alone, so a letter outside the BMP is never found. A lone surrogate is asked as itself.
   The answer is the range of the character's units. A case-insensitive search is GNUstep's. */
typedef NSRange (*RangeOfSetIMP)(id, SEL, NSCharacterSet *, NSUInteger, NSRange);
static RangeOfSetIMP gnustepRangeOfCharacterFromSet;

static NSRange rangeOfCharacterFromSetByCharacter(id self, SEL _cmd, NSCharacterSet *set, NSUInteger options,
                                                  NSRange range) {
  if (options & NSCaseInsensitiveSearch) return gnustepRangeOfCharacterFromSet(self, _cmd, set, options, range);
  NSUInteger length = [self length];
  if (range.location > length || range.length > length - range.location)
    [NSException raise:NSRangeException format:@"-rangeOfCharacterFromSet:options:range: range {%lu, %lu} beyond length %lu",
                                               (unsigned long)range.location, (unsigned long)range.length, (unsigned long)length];
  if (set == nil) [NSException raise:NSInvalidArgumentException format:@"-rangeOfCharacterFromSet: nil set"];
  NSRange none = NSMakeRange(NSNotFound, 0);
  if (range.length == 0) return none;
  unichar *units = malloc(range.length * sizeof(unichar));
  if (!units) return none;
  [self getCharacters:units range:range];
  const NSUInteger n = range.length;
  NSRange found = none;
  if (options & NSBackwardsSearch) {
    for (NSUInteger end = n; end > 0;) {
      NSUInteger start = end - 1;
      UChar32 c = units[start];
      if (U16_IS_TRAIL(c) && start > 0 && U16_IS_LEAD(units[start - 1])) c = U16_GET_SUPPLEMENTARY(units[--start], c);
      if ([set longCharacterIsMember:(UTF32Char)c]) {
        found = NSMakeRange(range.location + start, end - start);
        break;
      }
      if (options & NSAnchoredSearch) break;
      end = start;
    }
  } else {
    for (NSUInteger i = 0; i < n;) {
      NSUInteger start = i;
      UChar32 c = nextCodePoint(units, n, &i);
      if ([set longCharacterIsMember:(UTF32Char)c]) {
        found = NSMakeRange(range.location + start, i - start);
        break;
      }
      if (options & NSAnchoredSearch) break;
    }
  }
  free(units);
  return found;
}

static NSRange rangeOfCharacterFromSetWithOptions(id self, SEL _cmd, NSCharacterSet *set, NSUInteger options) {
  (void)_cmd;
  return rangeOfCharacterFromSetByCharacter(self, @selector(rangeOfCharacterFromSet:options:range:), set, options,
                                            NSMakeRange(0, [self length]));
}

static NSRange rangeOfCharacterFromSetPlain(id self, SEL _cmd, NSCharacterSet *set) {
  (void)_cmd;
  return rangeOfCharacterFromSetByCharacter(self, @selector(rangeOfCharacterFromSet:options:range:), set, 0,
                                            NSMakeRange(0, [self length]));
}

/* ---- case mapping ---------------------------------------------------------------------------- */

/* A growing buffer of code units. */
typedef struct {
  unichar *units;
  NSUInteger count, capacity;
  BOOL failed;
} Units;

static void appendUnits(Units *out, const UChar *units, NSUInteger count) {
  if (out->failed) return;
  if (out->count + count > out->capacity) {
    NSUInteger capacity = (out->capacity + count) * 2;
    unichar *grown = realloc(out->units, capacity * sizeof(unichar));
    if (!grown) {
      out->failed = YES;
      return;
    }
    out->units = grown;
    out->capacity = capacity;
  }
  memcpy(out->units + out->count, units, count * sizeof(unichar));
  out->count += count;
}

/* The full mapping of one code point (Unicode's SpecialCasing with no language), or the code
   point itself where it has none. */
static void appendMapped(Units *out, UChar32 c, BOOL title) {
  UChar src[2], dst[8];
  int32_t srcLength = 0;
  if (U_IS_BMP(c)) {
    src[srcLength++] = (UChar)c;
  } else {
    src[srcLength++] = U16_LEAD(c);
    src[srcLength++] = U16_TRAIL(c);
  }
  /* The title-case mapping of the one code point: the whole text is one word, its first
     character mapped and nothing lower-cased (no word breaking, which would open a break
     iterator per call). */
  static UCaseMap *titleMap;
  UErrorCode error = U_ZERO_ERROR;
  if (title && !titleMap) {
    titleMap = ucasemap_open("", U_TITLECASE_WHOLE_STRING | U_TITLECASE_NO_BREAK_ADJUSTMENT | U_TITLECASE_NO_LOWERCASE, &error);
    if (U_FAILURE(error)) titleMap = NULL;
    error = U_ZERO_ERROR;
  }
  int32_t n = title ? (titleMap ? ucasemap_toTitle(titleMap, dst, 8, src, srcLength, &error) : -1)
                    : u_strToLower(dst, 8, src, srcLength, "", &error);
  if (U_FAILURE(error) || n <= 0 || n > 8) {
    appendUnits(out, src, (NSUInteger)srcLength);
  } else {
    appendUnits(out, dst, (NSUInteger)n);
  }
}

/* Capitalisation as Apple's Foundation performs it, independent of any locale: a flag, off at the
   start; while it is off a character takes its title-case mapping, while it is on its lower-case
   mapping. A letter of category Lu, Lt or Ll sets it, a case-ignorable character (Unicode's
   Case_Ignorable: the apostrophe, a combining mark, U+FEFF) leaves it, and every other character
   clears it: so a word starts after a hyphen, a digit or a letter without case as well as after
   white space ("Wi-Fi", "3D Touch"). GNUstep Base starts one after white space alone, with the
   letter's upper-case mapping ("Wi-fi", "3d Touch", "ǄUngla" for "ǅungla"). */
static id capitalizedAsApple(id self, SEL _cmd) {
  (void)_cmd;
  NSUInteger count = 0;
  unichar *units = copyUnits(self, &count);
  if (!units) return nil;
  Units out = {NULL, 0, 0, NO};
  BOOL inWord = NO;
  for (NSUInteger i = 0; i < count;) {
    UChar32 c = nextCodePoint(units, count, &i);
    appendMapped(&out, c, !inWord);
    int8_t type = u_charType(c);
    if (type == U_UPPERCASE_LETTER || type == U_TITLECASE_LETTER || type == U_LOWERCASE_LETTER) {
      inWord = YES;
    } else if (!u_hasBinaryProperty(c, UCHAR_CASE_IGNORABLE)) {
      inWord = NO;
    }
  }
  free(units);
  if (out.failed) {
    free(out.units);
    return nil;
  }
  NSString *result = stringOfUnits(out.units, out.count);
  free(out.units);
  return result;
}

/* The full lower-case mapping with no language, as Apple's -lowercaseString ("the canonical,
   non-localized mapping"): U+0130 becomes "i" and U+0307, a capital sigma at a word's end the
   final sigma. GNUstep Base maps each code unit alone, through its single-unit table. */
static id lowercasedAsApple(id self, SEL _cmd) {
  (void)_cmd;
  NSUInteger count = 0;
  unichar *units = copyUnits(self, &count);
  if (!units) return nil;
  UErrorCode error = U_ZERO_ERROR;
  int32_t need = u_strToLower(NULL, 0, units, (int32_t)count, "", &error);
  NSString *result = nil;
  if (error == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(error)) {
    UChar *lowered = malloc(((size_t)need + 1) * sizeof(UChar));
    error = U_ZERO_ERROR;
    if (lowered) {
      int32_t n = u_strToLower(lowered, need + 1, units, (int32_t)count, "", &error);
      if (U_SUCCESS(error)) result = stringOfUnits(lowered, (NSUInteger)n);
      free(lowered);
    }
  }
  free(units);
  return result;
}

/* ---- installation ---------------------------------------------------------------------------- */

static BOOL installed;

int FLFoundationAsAppleInstalled(void) { return installed; }

/* Run from +load, when the runtime has registered this library's classes and selectors: GNUstep
   Base's are registered by then (it is loaded first), and no tweak has loaded yet, as every
   program of the device links this library. (A plain constructor may run before the runtime has
   fixed up this library's selectors.) */
static void installAppleStringOperations(void) {
  Class string = objc_getClass("NSString");
  Class placeholder = objc_getClass("GSPlaceholderString");
  Class mutable = objc_getClass("GSMutableString");
  if (!string || !placeholder || !mutable) return;
  SEL initChars = @selector(initWithCharacters:length:);
  SEL initNoCopy = @selector(initWithCharactersNoCopy:length:freeWhenDone:);
  SEL rangeSel = @selector(rangeOfCharacterFromSet:options:range:);
  gnustepRangeOfCharacterFromSet = FROM_IMP(RangeOfSetIMP, method_getImplementation(class_getInstanceMethod(string, rangeSel)));
  if (!gnustepRangeOfCharacterFromSet || !class_getInstanceMethod(placeholder, initChars) ||
      !class_getInstanceMethod(placeholder, initNoCopy) || !class_getInstanceMethod(mutable, initChars) ||
      !class_getInstanceMethod(mutable, initNoCopy))
    return;
  placeholderInitWithCharacters = FROM_IMP(InitCharsIMP, overrideOn(placeholder, initChars, AS_IMP(placeholderInitWithCharactersKeepingUnits)));
  mutableInitWithCharacters = FROM_IMP(InitCharsIMP, overrideOn(mutable, initChars, AS_IMP(mutableInitWithCharactersKeepingUnits)));
  placeholderInitWithCharactersNoCopy =
      FROM_IMP(InitCharsNoCopyIMP, overrideOn(placeholder, initNoCopy, AS_IMP(placeholderInitWithCharactersNoCopyKeepingUnits)));
  mutableInitWithCharactersNoCopy =
      FROM_IMP(InitCharsNoCopyIMP, overrideOn(mutable, initNoCopy, AS_IMP(mutableInitWithCharactersNoCopyKeepingUnits)));
  replaceEverywhere(string, @selector(isEqualToString:), AS_IMP(isEqualToStringLiterally));
  replaceEverywhere(string, @selector(isEqual:), AS_IMP(isEqualLiterally));
  replaceEverywhere(string, @selector(capitalizedString), AS_IMP(capitalizedAsApple));
  replaceEverywhere(string, @selector(lowercaseString), AS_IMP(lowercasedAsApple));
  replaceEverywhere(string, rangeSel, AS_IMP(rangeOfCharacterFromSetByCharacter));
  replaceEverywhere(string, @selector(rangeOfCharacterFromSet:options:), AS_IMP(rangeOfCharacterFromSetWithOptions));
  replaceEverywhere(string, @selector(rangeOfCharacterFromSet:), AS_IMP(rangeOfCharacterFromSetPlain));
  Class meta = object_getClass((id)objc_getClass("NSCharacterSet"));
  SEL wsSel = @selector(whitespaceAndNewlineCharacterSet);
  overrideOn(meta, wsSel, AS_IMP(whitespaceAndNewlineSet));
  installed = YES;
}
