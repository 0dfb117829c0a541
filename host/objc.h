// objc.h — the host backend's object runtime: the representation of objects and classes,
// class definition, methods with type encodings, instance variables and weak handles, beside
// the operations the platform interface declares.
#pragma once

#include <runtime.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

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
FL_API const char* class_getName(Class cls);
FL_API BOOL class_isMetaClass(Class cls);
FL_API Method class_getInstanceMethod(Class cls, SEL name);
FL_API BOOL class_respondsToSelector(Class cls, SEL sel);
FL_API IMP method_getImplementation(Method m);
FL_API const char* method_getTypeEncoding(Method m);
}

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

// A new instance of a host class, made as +alloc makes it: the one way objects come to be.
template <class T>
Ref<T> makeInstance() {
  return Ref<T>::adopt(static_cast<T*>(class_createInstance(T::cls()).release()));
}

// The offset of a data member, for class_addIvar.
template <class T, class M>
ptrdiff_t memberOffset(M T::*member) {
  alignas(T) static unsigned char storage[sizeof(T)];
  T* t = reinterpret_cast<T*>(storage);
  return reinterpret_cast<char*>(&(t->*member)) - reinterpret_cast<char*>(t);
}

// ---- message sending ------------------------------------------------------------------------

// Resolves `sel` on the receiver's class for a send of the given encoding. Stops the process
// on an unrecognized selector or an encoding that disagrees with the method's.
FL_API Method objc_resolveSend(id self, SEL sel, const char* encoding);

// A send of a selector known only at run time (an action sent up the responder chain).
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
    return convertResult<R, runtime_detail::Family::Unowned>(fn(self, sel, args...));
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
