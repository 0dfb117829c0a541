// runtime.h — the object runtime as the tweak sees it: ids, classes and selectors, the strong
// handle, casts through the class chain, typed message sends, method addition and instance
// variables. Objects are opaque here: their representation belongs to the backend.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#define FL_API __attribute__((visibility("default")))

struct objc_object;
struct objc_class;
struct objc_selector;
struct objc_method;
struct objc_ivar;

using id = objc_object*;
using Class = objc_class*;
using SEL = const objc_selector*;
using IMP = void (*)();
using Method = objc_method*;
using Ivar = objc_ivar*;
// One byte; zero is NO: bool, as on arm64 iOS.
using BOOL = bool;
using NSUInteger = unsigned long;

constexpr BOOL YES = 1;
constexpr BOOL NO = 0;
constexpr std::nullptr_t nil = nullptr;

extern "C" {
// Reference counting. objc_retain answers its argument; both do nothing for nil.
FL_API id objc_retain(id obj);
FL_API void objc_release(id obj);

// nil for a name no class has.
FL_API Class objc_getClass(const char* name);
// The class of an object; for a class object, its metaclass. Nil for nil.
FL_API Class object_getClass(id obj);
FL_API Class class_getSuperclass(Class cls);
FL_API SEL sel_registerName(const char* name);
// The class's method for the selector, its own or its superclasses'; nullptr when it answers
// none (a class method: ask the metaclass).
FL_API Method class_getInstanceMethod(Class cls, SEL name);
// Adds a method the class does not define itself; NO (and nothing changes) when it does.
FL_API BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
// Searches the class, then its superclasses; nullptr when none declares the variable.
FL_API Ivar class_getInstanceVariable(Class cls, const char* name);
// The object held in an object-typed instance variable (at the variable's offset).
FL_API id object_getIvar(id obj, Ivar ivar);
// Autorelease pools: objects handed back unowned stay alive until the pool in force drains.
FL_API void* objc_autoreleasePoolPush();
FL_API void objc_autoreleasePoolPop(void* pool);
}

// A pool for the life of a scope, for code that runs where the process has none in force (a
// library's load-time initialiser).
class AutoreleasePool {
 public:
  AutoreleasePool() : pool_(objc_autoreleasePoolPush()) {}
  ~AutoreleasePool() { objc_autoreleasePoolPop(pool_); }
  AutoreleasePool(const AutoreleasePool&) = delete;
  AutoreleasePool& operator=(const AutoreleasePool&) = delete;

 private:
  [[maybe_unused]] void* pool_ = nullptr;
};

// A class as the object it is, to send it messages.
inline id classObject(Class cls) { return reinterpret_cast<id>(cls); }

// ---- the classes the tweak names ------------------------------------------------------------

// Interface classes are declared, never defined here. Each names its runtime class and its
// superclass, which is all a cast or an upcast needs.
template <class T>
struct ObjCClass;

#define FL_DECLARE_CLASS(Name, Super)                 \
  class Name;                                         \
  template <>                                         \
  struct ObjCClass<Name> {                            \
    static constexpr const char* name = #Name;        \
    using super = Super;                              \
  };

FL_DECLARE_CLASS(NSObject, objc_object)
FL_DECLARE_CLASS(NSString, NSObject)
FL_DECLARE_CLASS(NSArray, NSObject)
FL_DECLARE_CLASS(NSMutableArray, NSArray)

namespace runtime_detail {
template <class U, class T>
constexpr bool inChain() {
  if constexpr (std::is_same_v<U, T>) {
    return true;
  } else if constexpr (requires { typename ObjCClass<U>::super; }) {
    return inChain<typename ObjCClass<U>::super, T>();
  } else {
    return false;
  }
}
}  // namespace runtime_detail

// Whether a U is always a T: T is the root, U's declared chain reaches T, or (where the backend's
// own definitions are complete) C++ derivation says so.
template <class U, class T>
concept Upcast = std::is_same_v<T, objc_object> || runtime_detail::inChain<U, T>() || std::is_convertible_v<U*, T*>;

// Every object pointer is the address of the object itself, whatever its static type.
template <class T>
inline id asId(T* p) {
  return reinterpret_cast<id>(const_cast<std::remove_const_t<T>*>(p));
}

// ---- strong handles -------------------------------------------------------------------------

// The one strong handle type: holds one reference while it holds an object.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // Nil is checked here, as ARC does at the call site: a handle that holds nothing (most of
  // them on the hot paths) costs no call into the runtime.
  Ref(T* p) : p_(p) {
    if (p_) objc_retain(asId(p_));
  }
  Ref(const Ref& o) : p_(o.p_) {
    if (p_) objc_retain(asId(p_));
  }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U>
    requires(Upcast<U, T> && !std::is_same_v<U, T>)
  Ref(const Ref<U>& o) : p_(reinterpret_cast<T*>(o.get())) {
    if (p_) objc_retain(asId(p_));
  }
  template <class U>
    requires(Upcast<U, T> && !std::is_same_v<U, T>)
  Ref(Ref<U>&& o) noexcept : p_(reinterpret_cast<T*>(o.release())) {}
  ~Ref() {
    if (p_) objc_release(asId(p_));
  }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  operator T*() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The variable itself, for a store that keeps a reference in it (retaining what it puts).
  T** slot() { return &p_; }
  // Gives up ownership without releasing.
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  // Takes over a reference the caller already owns.
  static Ref adopt(T* p) {
    Ref r;
    r.p_ = p;
    return r;
  }

 private:
  T* p_ = nullptr;
};

using StrongId = Ref<objc_object>;

// A strong reference held by a global for the life of the process: constant-initialised and
// never released at exit, so a library's globals cost nothing at load or unload. Assigning one
// gives up the reference to the previous object.
template <class T>
class GlobalRef {
 public:
  constexpr GlobalRef() = default;
  GlobalRef(const GlobalRef&) = delete;
  GlobalRef& operator=(const GlobalRef&) = delete;
  GlobalRef& operator=(const Ref<T>& r) {
    T* old = p_;
    p_ = r.get();
    objc_retain(asId(p_));
    objc_release(asId(old));
    return *this;
  }
  GlobalRef& operator=(std::nullptr_t) { return *this = Ref<T>(); }
  T* get() const { return p_; }
  operator T*() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The variable itself, for a store that keeps a reference in it (retaining what it puts).
  T** slot() { return &p_; }

 private:
  T* p_ = nullptr;
};

template <class T>
inline id asId(const Ref<T>& r) {
  return asId(r.get());
}
template <class T>
inline id asId(const GlobalRef<T>& r) {
  return asId(r.get());
}

// ---- casts ------------------------------------------------------------------------------------

// Whether the object's class is `cls` or inherits from it.
inline bool isKindOfClass(id obj, Class cls) {
  if (!cls) return false;
  for (Class c = object_getClass(obj); c; c = class_getSuperclass(c))
    if (c == cls) return true;
  return false;
}

// The runtime class of a class the interface names, looked up at first need and kept; a
// backend's own classes (complete where the backend defines them) answer cls().
template <class T>
Class classOf() {
  if constexpr (requires { ObjCClass<T>::name; }) {
    static Class cls = nullptr;  // constant-initialised; main thread only
    if (!cls) cls = objc_getClass(ObjCClass<T>::name);
    return cls;
  } else {
    return T::cls();
  }
}

// `o` as a T when its class chain says it is one, else nullptr.
template <class T>
T* obj_cast(id o) {
  return o && isKindOfClass(o, classOf<T>()) ? reinterpret_cast<T*>(o) : nullptr;
}

// ---- type encodings ---------------------------------------------------------------------------

struct CGPoint {
  double x = 0, y = 0;
};

template <class T, class = void>
struct Encoding;
#define FL_ENCODING(Type, Text)                      \
  template <>                                        \
  struct Encoding<Type> {                            \
    static constexpr const char* value = Text;       \
  };
FL_ENCODING(void, "v")
FL_ENCODING(signed char, "c")
FL_ENCODING(bool, "B")
FL_ENCODING(int, "i")
FL_ENCODING(long, "q")
FL_ENCODING(unsigned long, "Q")
FL_ENCODING(double, "d")
FL_ENCODING(float, "f")
FL_ENCODING(SEL, ":")
FL_ENCODING(id, "@")
FL_ENCODING(StrongId, "@")
FL_ENCODING(CGPoint, "{CGPoint=dd}")
FL_ENCODING(signed char*, "^c")
FL_ENCODING(bool*, "^B")
FL_ENCODING(id*, "^@")
FL_ENCODING(unsigned short, "S")
FL_ENCODING(unsigned int, "I")
FL_ENCODING(const char*, "r*")
FL_ENCODING(const void*, "r^v")
FL_ENCODING(const unsigned short*, "r^S")
FL_ENCODING(unsigned short*, "^S")
FL_ENCODING(unsigned long*, "^Q")
#undef FL_ENCODING

// The result type of a method that answers an object: an unowned (autoreleased) pointer.
using IdResult = id;

// What a method returning an object gives back from a handle the replacement holds.
FL_API IdResult returnObject(id obj);

// What a value of type T travels as through a method: objects as `id`, results as IdResult.
template <class T>
struct Wire {
  using arg = T;
};
template <class T>
struct Wire<Ref<T>> {
  using arg = id;
};
template <class T>
  requires(std::is_class_v<T> && !std::is_same_v<std::remove_const_t<T>, objc_selector>)
struct Wire<T*> {
  using arg = id;
};
template <class T>
struct Wire<GlobalRef<T>> {
  using arg = id;
};
template <>
struct Wire<std::nullptr_t> {
  using arg = id;
};
template <>
struct Wire<objc_object*> {
  using arg = id;
};

template <class R>
struct WireResult {
  using type = R;
};
template <class T>
struct WireResult<Ref<T>> {
  using type = IdResult;
};

constexpr size_t encodingLength(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The type encoding of a method returning R and taking A..., built at compile time.
template <class R, class... A>
struct EncodingString {
  static constexpr size_t length =
      encodingLength(Encoding<R>::value) + 2 + (encodingLength(Encoding<A>::value) + ... + 0);
  static constexpr std::array<char, length + 1> value = [] {
    std::array<char, length + 1> out{};
    size_t i = 0;
    auto put = [&](const char* p) {
      while (*p) out[i++] = *p++;
    };
    put(Encoding<R>::value);
    put("@:");
    (put(Encoding<A>::value), ...);
    return out;
  }();
};

template <class R, class... A>
constexpr const char* encodingOf() {
  return EncodingString<R, A...>::value.data();
}

// The encoding of an implementation's C++ type: result, then the arguments after self and _cmd.
template <class F>
struct ImpEncoding;
template <class R, class... A>
struct ImpEncoding<R (*)(id, SEL, A...)> {
  static constexpr const char* value = encodingOf<R, A...>();
  static constexpr size_t arity = sizeof...(A);
};

// ---- selectors as literals --------------------------------------------------------------------

template <size_t N>
struct SelectorLiteral {
  char text[N] = {};
  constexpr SelectorLiteral(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  // The number of arguments a selector takes: one per ":".
  constexpr size_t arity() const {
    size_t n = 0;
    for (size_t i = 0; i < N; ++i) n += text[i] == ':';
    return n;
  }
};

// ---- code pointers that cross to the platform -------------------------------------------------

// On arm64e the platform's code authenticates every code pointer it is handed (an IMP, a callback)
// as a signed C function pointer, and signs every one it hands back; this library's own code signs
// and authenticates nothing. So a function of ours goes to the platform through signForPlatform,
// and a function pointer the platform gave us is called through authFromPlatform. Where pointers
// carry no signatures (arm64, and every other build) both answer the pointer unchanged.
FL_API IMP signForPlatform(IMP fn);
FL_API IMP authFromPlatform(IMP fn);

// The same, typed: a function pointer of any type.
template <class F>
  requires std::is_function_v<std::remove_pointer_t<F>>
F signedForPlatform(F fn) {
  return reinterpret_cast<F>(signForPlatform(reinterpret_cast<IMP>(fn)));
}

// The implementation a hook replaced, as the hooking library saved it: called like the function
// it is, through authFromPlatform, since on arm64e the library hands it back signed. Constant-
// initialised and empty until the hook is installed.
template <class F>
class SavedImplementation;
template <class R, class... A>
class SavedImplementation<R (*)(A...)> {
 public:
  R operator()(A... args) const { return reinterpret_cast<R (*)(A...)>(authFromPlatform(imp_))(args...); }
  // Where MSHookMessageEx writes the implementation it replaces.
  IMP* slot() { return &imp_; }

 private:
  IMP imp_ = nullptr;
};

// ---- message sending --------------------------------------------------------------------------

// The state of one send<> instantiation (one selector with one set of argument and result
// types), zero-initialised, so a send costs no guard and no load-time work: the selector, which
// the backend registers at the site's first send from the name the send hands it. One word and
// no pointer: the sites are zero-filled data that the loader neither relocates nor writes, which
// a process that never sends through them never touches.
struct SendSite {
  SEL sel = nullptr;
};
static_assert(sizeof(SendSite) == sizeof(void*));

// The selector of a site's first send: registered from `selector`, its name, and kept in the
// site for every later send.
extern "C" FL_API SEL objc_registerSendSite(SendSite* site, const char* selector);

// The implementation to call for `sel` sent to a non-nil receiver. The backend stops the
// process, as the platform does, when the receiver does not answer the selector.
extern "C" FL_API IMP objc_lookupSend(id self, SEL sel);

// An argument as it travels.
template <class A>
typename Wire<A>::arg toWire(const A& a) {
  using W = typename Wire<A>::arg;
  if constexpr (std::is_same_v<A, std::nullptr_t>) {
    return nullptr;
  } else if constexpr (std::is_same_v<W, id>) {
    if constexpr (requires { a.get(); }) return asId(a.get());
    else return asId(a);
  } else {
    return static_cast<W>(a);
  }
}

// Darwin's ownership rule for a method's object result, decided by the selector's family (the
// first word, leading underscores aside, followed by anything but a lower-case letter) when
// the result is an object: alloc, new, copy and mutableCopy answer a reference the caller
// owns; init answers one too and consumes the reference to its receiver; every other method
// answers an object it does not give away (autoreleased, or kept alive by someone else).
namespace runtime_detail {
enum class Family { Unowned, Owned, Init };

constexpr bool startsFamily(const char* s, const char* word) {
  while (*word)
    if (*s++ != *word++) return false;
  return !(*s >= 'a' && *s <= 'z');
}

constexpr Family familyOf(const char* selector) {
  while (*selector == '_') ++selector;
  if (startsFamily(selector, "init")) return Family::Init;
  for (const char* word : {"alloc", "new", "copy", "mutableCopy"})
    if (startsFamily(selector, word)) return Family::Owned;
  return Family::Unowned;
}

// A result taken into a handle: retained unless its family gave the caller one.
template <Family F>
StrongId takeResult(id r) {
  return F == Family::Unowned ? StrongId(r) : StrongId::adopt(r);
}
}  // namespace runtime_detail

template <class R, runtime_detail::Family F>
R convertResult(typename WireResult<R>::type r) {
  if constexpr (std::is_same_v<typename WireResult<R>::type, IdResult> && !std::is_same_v<R, IdResult>) {
    using T = std::remove_pointer_t<decltype(std::declval<R>().get())>;
    StrongId held = runtime_detail::takeResult<F>(std::move(r));
    if constexpr (std::is_same_v<T, objc_object>) {
      return held;
    } else {
      return Ref<T>(obj_cast<T>(held.get()));
    }
  } else {
    static_assert(F == runtime_detail::Family::Unowned || !std::is_same_v<R, id>,
                  "an owned result needs a handle (Ref<T> or StrongId) to hold it");
    return r;
  }
}

// Sends `S` to `self` with `args`; nil answers zero (or nil) and does nothing. The selector's
// arity must match the arguments. A result typed Ref<T> is nil unless the answer is a T, and
// holds one reference whatever the selector's family.
template <SelectorLiteral S, class R = void, class Receiver, class... A>
R send(const Receiver& receiver, const A&... args) {
  id self = toWire(receiver);
  static_assert(S.arity() == sizeof...(A), "the selector takes another number of arguments");
  using WR = typename WireResult<R>::type;
  using Fn = WR (*)(id, SEL, typename Wire<A>::arg...);
  constexpr runtime_detail::Family family = std::is_same_v<WR, id>
                                                ? runtime_detail::familyOf(S.text)
                                                : runtime_detail::Family::Unowned;
  if (!self) {
    if constexpr (std::is_void_v<R>) return;
    else return R{};
  }
  // The site's test is here, so that a later send is a load and a test before the lookup, and
  // only a first one hands over the name.
  static SendSite site;
  SEL sel = site.sel;
  if (!sel) [[unlikely]]
    sel = objc_registerSendSite(&site, S.text);
  auto fn = reinterpret_cast<Fn>(objc_lookupSend(self, sel));
  // The caller's reference to the receiver stays the caller's: init is given one of its own.
  if constexpr (family == runtime_detail::Family::Init) objc_retain(self);
  if constexpr (std::is_void_v<R>) {
    fn(self, site.sel, toWire(args)...);
  } else {
    return convertResult<R, family>(fn(self, site.sel, toWire(args)...));
  }
}
