// foundation.cpp — the Darwin backend's Foundation operations: each is the message of the
// same name sent to the real Foundation classes, and a block is a real heap block.
#include <foundation.h>

#include "ptrauth.h"


// What travels through these sends beyond what the interface encodes.
// NSFastEnumerationState: what -countByEnumeratingWithState:objects:count: fills in.
struct FastEnumerationState {
  unsigned long state;
  id* itemsPtr;
  unsigned long* mutationsPtr;
  unsigned long extra[5];
};
template <>
struct Encoding<FastEnumerationState*> {
  static constexpr const char* value = "^{?=Q^@^Q[5Q]}";
};

FL_DECLARE_CLASS(NSCharacterSet, NSObject)

namespace {

constexpr NSUInteger kUTF8StringEncoding = 4;
using unichar = unsigned short;

id stringClass() { return classObject(classOf<NSString>()); }

// What "%@" writes for an argument: its description, "(null)" for nil, as -stringWithFormat:.
id describe(const NSString* s) {
  return s ? asId(s) : asId(NSSTR("(null)"));
}

// The format with each "%@" replaced by the next argument and "%%" by "%", built from messages
// that take a fixed argument list: -stringWithFormat: is variadic, and a variadic send is one
// the caller cannot type.
Ref<NSString> format(const NSString* fmt, std::initializer_list<const NSString*> args) {
  if (!fmt) return nullptr;
  StrongId out = send<"new", StrongId>(classObject(objc_getClass("NSMutableString")));
  NSUInteger n = ns::length(fmt), start = 0;
  auto next = args.begin();
  auto flush = [&](NSUInteger end) {
    if (end > start)
      send<"appendString:">(out, send<"substringWithRange:", StrongId>(fmt, NSRange{start, end - start}));
  };
  for (NSUInteger i = 0; i + 1 < n; ++i) {
    if (send<"characterAtIndex:", unichar>(fmt, i) != '%') continue;
    unichar c = send<"characterAtIndex:", unichar>(fmt, i + 1);
    if (c != '@' && c != '%') continue;
    flush(i);
    if (c == '%') {
      send<"appendString:">(out, NSSTR("%"));
    } else {
      send<"appendString:">(out, describe(next != args.end() ? *next++ : nullptr));
    }
    start = i + 2;
    ++i;
  }
  flush(n);
  return send<"copy", Ref<NSString>>(out);
}

}  // namespace

namespace ns {

Ref<NSString> string(std::string_view utf8) {
  return send<"initWithBytes:length:encoding:", Ref<NSString>>(send<"alloc", StrongId>(stringClass()),
                                                               static_cast<const void*>(utf8.data()),
                                                               NSUInteger{utf8.size()}, kUTF8StringEncoding);
}

// The one reference init answers is never given up.
NSString* makeConstantString(const char* utf8) {
  return send<"initWithUTF8String:", Ref<NSString>>(send<"alloc", StrongId>(stringClass()), utf8).release();
}

NSUInteger length(const NSString* s) { return send<"length", NSUInteger>(s); }

// -isEqualToString: compares code unit for code unit; a nil string equals nothing.
bool isEqualToString(const NSString* a, const NSString* b) {
  return a && b && send<"isEqualToString:", BOOL>(a, b);
}

bool getUTF8(const NSString* s, char* buffer, NSUInteger size) {
  return s && size > 0 && send<"getCString:maxLength:encoding:", BOOL>(s, buffer, size, kUTF8StringEncoding);
}

Ref<NSString> lastPathComponent(const NSString* s) { return send<"lastPathComponent", Ref<NSString>>(s); }

float floatValue(const NSString* s) { return send<"floatValue", float>(s); }

Ref<NSString> stringByTrimmingWhitespaceAndNewlines(const NSString* s) {
  if (!s) return nullptr;
  StrongId set = send<"whitespaceAndNewlineCharacterSet", StrongId>(classObject(classOf<NSCharacterSet>()));
  return send<"stringByTrimmingCharactersInSet:", Ref<NSString>>(s, set);
}

// -containsString:, -componentsSeparatedByString: and the replacement raise for a nil
// argument; the interface answers NO or nil instead.
bool containsString(const NSString* s, const NSString* part) {
  return s && part && send<"containsString:", BOOL>(s, part);
}

Ref<NSArray> componentsSeparatedByString(const NSString* s, const NSString* separator) {
  if (!separator) return nullptr;
  return send<"componentsSeparatedByString:", Ref<NSArray>>(s, separator);
}

Ref<NSString> stringByReplacingOccurrencesOfString(const NSString* s, const NSString* target,
                                                   const NSString* replacement) {
  if (!target || !replacement) return nullptr;
  return send<"stringByReplacingOccurrencesOfString:withString:", Ref<NSString>>(s, target, replacement);
}

// -rangeOfCharacterFromSet: asks the set of each character, a pair of surrogates as the one
// character it is.
bool containsLowercaseLetter(const NSString* s) {
  if (!s) return false;
  StrongId set = send<"lowercaseLetterCharacterSet", StrongId>(classObject(classOf<NSCharacterSet>()));
  return send<"rangeOfCharacterFromSet:", NSRange>(s, set).length != 0;
}

Ref<NSString> capitalizedString(const NSString* s) { return send<"capitalizedString", Ref<NSString>>(s); }

Ref<NSString> lowercaseString(const NSString* s) { return send<"lowercaseString", Ref<NSString>>(s); }

Ref<NSString> stringByAddingURLFragmentPercentEncoding(const NSString* s) {
  if (!s) return nullptr;
  StrongId allowed = send<"URLFragmentAllowedCharacterSet", StrongId>(classObject(classOf<NSCharacterSet>()));
  return send<"stringByAddingPercentEncodingWithAllowedCharacters:", Ref<NSString>>(s, allowed);
}

Ref<NSString> stringWithFormat(const NSString* fmt, const NSString* a) { return format(fmt, {a}); }

Ref<NSString> stringWithFormat(const NSString* fmt, const NSString* a, const NSString* b) {
  return format(fmt, {a, b});
}

NSUInteger count(ListArg list) { return send<"count", NSUInteger>(list.get()); }

id objectAtIndex(ListArg list, NSUInteger index) {
  // -objectAtIndex: raises past the end; the interface answers nil.
  if (index >= count(list)) return nil;
  return send<"objectAtIndex:", id>(list.get(), index);
}

Ref<NSMutableArray> mutableArray() { return send<"new", Ref<NSMutableArray>>(classObject(classOf<NSMutableArray>())); }

Ref<NSMutableArray> mutableCopy(ListArg list) { return send<"mutableCopy", Ref<NSMutableArray>>(list.get()); }

Ref<NSMutableArray> reversedCopy(ListArg list) {
  StrongId reversed = send<"reverseObjectEnumerator", StrongId>(list.get());
  return send<"mutableCopy", Ref<NSMutableArray>>(send<"allObjects", StrongId>(reversed));
}

// A nil entry is left out, as the list could not hold it.
Ref<NSArray> arrayOfStrings(std::initializer_list<const NSString*> strings) {
  Ref<NSMutableArray> list = mutableArray();
  for (const NSString* s : strings)
    if (s) addObject(list, asId(s));
  return list;
}

void addObject(NSMutableArray* list, id obj) { send<"addObject:">(list, obj); }

void insertObjectAtIndex(NSMutableArray* list, id obj, NSUInteger index) {
  send<"insertObject:atIndex:">(list, obj, index);
}

bool containsObject(ListArg list, id obj) { return obj && send<"containsObject:", BOOL>(list.get(), obj); }

const unsigned long* mutationCounter(ListArg list) {
  if (!list.get()) return nullptr;
  FastEnumerationState state{};
  id buffer[1];
  send<"countByEnumeratingWithState:objects:count:", NSUInteger>(list.get(), &state, static_cast<id*>(buffer),
                                                                 NSUInteger{1});
  return state.mutationsPtr;
}

}  // namespace ns

// ---- blocks -------------------------------------------------------------------------------------
// A block as the blocks runtime lays it out: a literal made on the stack, then copied to the
// heap by _Block_copy, which calls the literal's copy helper on the copy. The helper moves the
// body into a heap std::function the heap block owns; the dispose helper deletes it when the
// last reference to the block goes. The invoke pointer takes the block and then the block's own
// arguments, so a caller that calls a block of the wrong kind passes what the body never reads:
// each kind has its own literal, descriptor and signature.

namespace {

struct BlockDescriptor {
  unsigned long reserved;
  unsigned long size;
  void (*copy)(void* dst, const void* src);
  void (*dispose)(const void* block);
  const char* signature;
  const char* layout;  // read by the Blocks runtime whenever the signature flag is set
};

template <class... A>
struct BlockLiteral {
  using Body = std::function<void(A...)>;
  void* isa;
  int flags;
  int reserved;
  void (*invoke)(void* block, A... arguments);  // called with the block itself, as every caller of a block does
  const BlockDescriptor* descriptor;
  Body* body;  // the caller's in the stack literal, the block's own in the heap copy
};

constexpr int kBlockHasCopyDispose = 1 << 25;
constexpr int kBlockHasSignature = 1 << 30;

template <class... A>
void invokeBlock(void* block, A... arguments) {
  (*static_cast<BlockLiteral<A...>*>(block)->body)(arguments...);
}

// Called once, by _Block_copy, with the stack literal as `src`: nothing copies a stack literal
// of ours twice, so its body can be moved from.
template <class... A>
void copyBlock(void* dst, const void* src) {
  using Literal = BlockLiteral<A...>;
  static_cast<Literal*>(dst)->body = new typename Literal::Body(std::move(*static_cast<const Literal*>(src)->body));
}

template <class... A>
void disposeBlock(const void* block) {
  delete static_cast<const BlockLiteral<A...>*>(block)->body;
}

// The type encodings of the two kinds: void (^)(void) and void (^)(id).
template <class... A>
constexpr const char* kBlockSignature = nullptr;
template <>
constexpr const char* kBlockSignature<> = "v8@?0";
template <>
constexpr const char* kBlockSignature<id> = "v16@?0@8";

// Each kind's descriptor, writable: libclosure authenticates the copy and dispose pointers with
// the addresses of the fields that hold them, so they are signed in place, once, at the first
// block of the kind (a C++ static's guarded initialisation, safe from any thread).
template <class... A>
BlockDescriptor blockDescriptor = {
    0, sizeof(BlockLiteral<A...>), copyBlock<A...>, disposeBlock<A...>, kBlockSignature<A...>, nullptr};

template <class... A>
const BlockDescriptor* signedBlockDescriptor() {
  static const BlockDescriptor* const descriptor = [] {
    ptrauth::signBlockHelpers(blockDescriptor<A...>);
    return &blockDescriptor<A...>;
  }();
  return descriptor;
}

}  // namespace

// CoreFoundation's Darwin notify center, in its own C words (a Boolean is an unsigned char).
struct __CFNotificationCenter;
extern "C" {
__CFNotificationCenter* CFNotificationCenterGetDarwinNotifyCenter(void);
void CFNotificationCenterPostNotification(__CFNotificationCenter* center, const void* name, const void* object,
                                          const void* userInfo, unsigned char deliverImmediately);
void NSLog(id format, ...);
extern void* _NSConcreteStackBlock[];
void* _Block_copy(const void* block);
}

namespace {

// The literal's isa and invoke are signed where they lie, as a compiler for arm64e signs a block
// literal's: _Block_copy authenticates invoke with the literal's field address and signs the copy's
// with its own.
template <class... A>
StrongId makeBlock(std::function<void(A...)> body) {
  BlockLiteral<A...> literal = {_NSConcreteStackBlock, kBlockHasCopyDispose | kBlockHasSignature, 0, invokeBlock<A...>,
                                signedBlockDescriptor<A...>(), &body};
  ptrauth::signBlockLiteral(literal);
  return StrongId::adopt(static_cast<id>(_Block_copy(&literal)));
}

}  // namespace

namespace ns {

StrongId block(std::function<void(id)> body) { return makeBlock<id>(std::move(body)); }
StrongId block(std::function<void()> body) { return makeBlock<>(std::move(body)); }

}  // namespace ns

namespace ns {

// "%@" as the format: a message holding "%" is written as it reads. The format is made at run
// time, as a CFString constant is no object an arm64e slice may hold.
void log(const NSString* message) {
  if (message) NSLog(asId(NSSTR("%@")), asId(message));
}

// NSBundle answers the value passed for a missing line; nil only where there is no bundle.
Ref<NSString> localizedString(const NSString* bundlePath, const NSString* table, const NSString* key) {
  StrongId bundle = send<"bundleWithPath:", StrongId>(classObject(objc_getClass("NSBundle")), bundlePath);
  Ref<NSString> text = send<"localizedStringForKey:value:table:", Ref<NSString>>(bundle, key, key, table);
  return text ? text : Ref<NSString>(const_cast<NSString*>(key));
}

// A CFString is an NSString (toll-free bridged); the Darwin center drops object and user
// information.
void postDarwinNotification(const NSString* name) {
  if (!name) return;
  CFNotificationCenterPostNotification(CFNotificationCenterGetDarwinNotifyCenter(), name, nullptr, nullptr, true);
}

}  // namespace ns
