// objc.h — the host's object runtime: classes, metaclasses, selectors, methods with type
// encodings, instance variables, reference counting and typed message sending.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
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
using BOOL = signed char;  // one byte; zero is NO, anything else YES
using NSInteger = long;
using NSUInteger = unsigned long;

constexpr BOOL YES = 1;
constexpr BOOL NO = 0;
constexpr std::nullptr_t nil = nullptr;
#define Nil nullptr

struct objc_selector {
  const char* name;
};

// Weak references go through a small control block that outlives the object; its `obj` is
// cleared when the object is destroyed.
struct WeakControl {
  objc_object* obj;
  long refs;
};

// Every object. Reference counts start at zero: the first strong handle makes it one, and the
// last one to go destroys the object. Class objects are immortal.
struct FL_API objc_object {
  Class isa = nullptr;
  long retainCount_ = 0;
  WeakControl* weak_ = nullptr;
  bool immortal_ = false;

  objc_object() = default;
  objc_object(const objc_object&) = delete;
  objc_object& operator=(const objc_object&) = delete;
  virtual ~objc_object();
  // Value equality as -isEqual: has it; identity unless a class says otherwise.
  virtual bool isEqual(const objc_object* other) const { return this == other; }
};

// Destroys an object whose last strong reference went away.
FL_API void objc_destroy(id obj);
inline void objc_retain(id obj) {
  if (obj && !obj->immortal_) ++obj->retainCount_;
}
inline void objc_release(id obj) {
  if (obj && !obj->immortal_ && --obj->retainCount_ == 0) objc_destroy(obj);
}

// The one strong handle type.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* p) : p_(p) { objc_retain(p_); }
  Ref(const Ref& o) : p_(o.p_) { objc_retain(p_); }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& o) : p_(o.get()) { objc_retain(p_); }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& o) noexcept : p_(o.release()) {}
  ~Ref() { objc_release(p_); }
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  operator T*() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The variable itself, for APIs that keep a reference in it (retaining what they store).
  T** slot() { return &p_; }
  // Gives up ownership without releasing.
  T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

using StrongId = Ref<objc_object>;

// A strong reference held by a global for the life of the process: constant-initialised and
// never released at exit, so a library's globals cost nothing at load or unload. Assigning
// one gives up the reference to the previous object.
template <class T>
class GlobalRef {
 public:
  constexpr GlobalRef() = default;
  GlobalRef(const GlobalRef&) = delete;
  GlobalRef& operator=(const GlobalRef&) = delete;
  GlobalRef& operator=(const Ref<T>& r) {
    T* old = p_;
    p_ = r.get();
    objc_retain(p_);
    objc_release(old);
    return *this;
  }
  GlobalRef& operator=(std::nullptr_t) { return *this = Ref<T>(); }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  operator T*() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T** slot() { return &p_; }

 private:
  T* p_ = nullptr;
};

FL_API bool objc_isKindOfClass(id obj, Class cls);

// `o` as a T when it is one, else nullptr. Classes with a cls() are checked through the
// runtime's class chain (the C++ hierarchy follows it); others through RTTI.
template <class T>
T* obj_cast(id o) {
  if (!o) return nullptr;
  if constexpr (requires { T::cls(); }) {
    Class c = T::cls();
    return o->isa == c || objc_isKindOfClass(o, c) ? static_cast<T*>(o) : nullptr;
  } else {
    return dynamic_cast<T*>(o);
  }
}
template <class T, class U>
Ref<T> ref_cast(const Ref<U>& r) {
  return Ref<T>(obj_cast<T>(r.get()));
}

// A weak handle: never keeps the object alive, reads nil once it is gone.
class FL_API WeakId {
 public:
  WeakId() = default;
  WeakId(id obj);
  WeakId(const WeakId& o);
  WeakId& operator=(const WeakId& o);
  ~WeakId();
  StrongId lock() const;
  id get() const { return ctl_ ? ctl_->obj : nullptr; }

 private:
  WeakControl* ctl_ = nullptr;
};

// ---- runtime -------------------------------------------------------------------------------

using ObjectFactory = objc_object* (*)();

extern "C" {
FL_API Class objc_getClass(const char* name);
FL_API Class object_getClass(id obj);
// A class as the object it is (to send it messages or ask for its metaclass).
FL_API id objc_classObject(Class cls);
FL_API SEL sel_registerName(const char* name);
FL_API const char* sel_getName(SEL sel);
FL_API const char* class_getName(Class cls);
FL_API Class class_getSuperclass(Class cls);
FL_API BOOL class_isMetaClass(Class cls);
FL_API BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types);
FL_API Method class_getInstanceMethod(Class cls, SEL name);
FL_API BOOL class_respondsToSelector(Class cls, SEL sel);
FL_API IMP method_getImplementation(Method m);
FL_API const char* method_getTypeEncoding(Method m);
FL_API Ivar class_getInstanceVariable(Class cls, const char* name);
FL_API ptrdiff_t ivar_getOffset(Ivar ivar);
FL_API const char* ivar_getName(Ivar ivar);
}
FL_API Class NSClassFromString(std::string_view name);

// Defines a class. `factory` makes the C++ object behind each instance; nullptr inherits the
// superclass's. The metaclass is made with it. Defining a name twice returns the existing class.
FL_API Class objc_defineClass(const char* name, Class superclass, ObjectFactory factory);
// Declares an instance variable of `cls` at `offset` bytes into the instance.
FL_API void class_addIvar(Class cls, const char* name, ptrdiff_t offset, const char* type);
// Creates an instance of `cls` (what +alloc does); the receiver's isa is `cls`.
FL_API StrongId class_createInstance(Class cls);

template <class T>
objc_object* makeObject() {
  return new T();
}

// The offset of a data member, for class_addIvar.
template <class T, class M>
ptrdiff_t memberOffset(M T::*member) {
  alignas(T) static unsigned char storage[sizeof(T)];
  T* t = reinterpret_cast<T*>(storage);
  return reinterpret_cast<char*>(&(t->*member)) - reinterpret_cast<char*>(t);
}

// ---- type encodings --------------------------------------------------------------------------

struct CGPoint {
  double x = 0, y = 0;
};

template <class T, class = void>
struct Encoding;
template <>
struct Encoding<void> {
  static constexpr const char* value = "v";
};
template <>
struct Encoding<signed char> {
  static constexpr const char* value = "c";
};
template <>
struct Encoding<int> {
  static constexpr const char* value = "i";
};
template <>
struct Encoding<long> {
  static constexpr const char* value = "q";
};
template <>
struct Encoding<unsigned long> {
  static constexpr const char* value = "Q";
};
template <>
struct Encoding<double> {
  static constexpr const char* value = "d";
};
template <>
struct Encoding<float> {
  static constexpr const char* value = "f";
};
template <>
struct Encoding<SEL> {
  static constexpr const char* value = ":";
};
template <>
struct Encoding<id> {
  static constexpr const char* value = "@";
};
template <>
struct Encoding<StrongId> {
  static constexpr const char* value = "@";
};
template <>
struct Encoding<CGPoint> {
  static constexpr const char* value = "{CGPoint=dd}";
};

// What a value of type T travels as through a method: objects as `id`, results as `StrongId`.
template <class T, class = void>
struct Wire {
  using arg = T;
};
template <class T>
struct Wire<Ref<T>> {
  using arg = id;
};
template <class T>
struct Wire<T*, std::enable_if_t<std::is_base_of_v<objc_object, T>>> {
  using arg = id;
};
template <>
struct Wire<std::nullptr_t> {
  using arg = id;
};
template <>
struct Wire<bool> {
  using arg = BOOL;
};

template <class R>
struct WireResult {
  using type = R;
};
template <class T>
struct WireResult<Ref<T>> {
  using type = StrongId;
};

constexpr size_t encodingLength(const char* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// The type encoding of a method returning R and taking A..., built at compile time.
template <class R, class... A>
struct EncodingString {
  static constexpr size_t length = encodingLength(Encoding<R>::value) + 2 + (encodingLength(Encoding<A>::value) + ... + 0);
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

template <class F>
struct ImpEncoding;
template <class R, class... A>
struct ImpEncoding<R (*)(id, SEL, A...)> {
  static const char* get() { return encodingOf<R, A...>(); }
};

// Adds (or replaces, on this class alone) a method with the encoding its C++ type implies.
template <class F>
BOOL addMethod(Class cls, const char* sel, F fn) {
  auto p = +fn;
  return class_addMethod(cls, sel_registerName(sel), reinterpret_cast<IMP>(p), ImpEncoding<decltype(p)>::get());
}

// ---- message sending ------------------------------------------------------------------------

// Resolves `sel` on the receiver's class for a send of the given encoding. Stops the process
// on an unrecognized selector or an encoding that disagrees with the method's.
FL_API Method objc_resolveSend(id self, SEL sel, const char* encoding);
FL_API extern uint64_t objc_methodGeneration;  // bumped whenever any method table changes

template <class R>
R convertResult(typename WireResult<R>::type&& r) {
  if constexpr (std::is_same_v<typename WireResult<R>::type, StrongId> && !std::is_same_v<R, StrongId>) {
    using T = std::remove_pointer_t<decltype(std::declval<R>().get())>;
    return ref_cast<T>(r);
  } else {
    return std::move(r);
  }
}

template <class R, class... A>
R objc_msgSendTyped(id self, SEL sel, A... args) {
  using WR = typename WireResult<R>::type;
  if (!self) {
    if constexpr (std::is_void_v<R>) return;
    else return R{};
  }
  Method m = objc_resolveSend(self, sel, encodingOf<WR, A...>());
  auto fn = reinterpret_cast<WR (*)(id, SEL, A...)>(method_getImplementation(m));
  if constexpr (std::is_void_v<R>) {
    fn(self, sel, args...);
  } else {
    return convertResult<R>(fn(self, sel, args...));
  }
}

// A send with a selector known at the call site keeps a one-entry cache of its own.
template <size_t N>
struct SelectorLiteral {
  char text[N] = {};
  constexpr SelectorLiteral(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
};

// Constant-initialised, so a call site costs no guard and no load-time work.
struct SendCache {
  Class cls = nullptr;
  IMP imp = nullptr;
  uint64_t generation = ~uint64_t{0};
  SEL sel = nullptr;
};

template <SelectorLiteral S, class R = void, class... A>
R send(id self, A... args) {
  using WR = typename WireResult<R>::type;
  using Fn = WR (*)(id, SEL, typename Wire<A>::arg...);
  if (!self) {
    if constexpr (std::is_void_v<R>) return;
    else return R{};
  }
  static SendCache cache;
  if (!cache.sel) cache.sel = sel_registerName(S.text);
  SEL sel = cache.sel;
  if (self->isa != cache.cls || cache.generation != objc_methodGeneration) {
    Method m = objc_resolveSend(self, sel, encodingOf<WR, typename Wire<A>::arg...>());
    cache = {self->isa, method_getImplementation(m), objc_methodGeneration};
  }
  auto fn = reinterpret_cast<Fn>(cache.imp);
  if constexpr (std::is_void_v<R>) {
    fn(self, sel, static_cast<typename Wire<A>::arg>(args)...);
  } else {
    return convertResult<R>(fn(self, sel, static_cast<typename Wire<A>::arg>(args)...));
  }
}

// Platform exceptions (NSException): raised by operations the platform documents as raising.
struct FL_API NSException {
  NSException(std::string n, std::string r) : name(std::move(n)), reason(std::move(r)) {}
  virtual ~NSException();
  std::string name;
  std::string reason;
};

// ---- the root class ---------------------------------------------------------------------------

FL_API Class NSObjectClass();
