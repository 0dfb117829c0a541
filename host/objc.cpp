// objc.cpp — the object runtime: class registry, method tables and lookup, reference counts.
#include "objc.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Implements a small object runtime: classes and selectors are registered by name, methods sit in
// per-class tables, and a send walks the superclass chain to find its implementation. A class and
// its metaclass are both objc_class objects, so one lookup serves instance and class receivers.
// Each change to a method table raises methodGeneration, which makes class caches and send sites
// stale without visiting them. Strong references are plain counts in the object, while weak
// handles share a control block that outlives it.
struct objc_method {
  SEL sel;
  IMP imp;
  std::string types;
};

struct objc_ivar {
  std::string name;
  ptrdiff_t offset;
  std::string type;
};

struct objc_class : objc_object {
  std::string name;
  Class superclass = nullptr;
  Class meta = nullptr;  // for a class, its metaclass; null for a metaclass
  bool isMeta = false;
  ObjectFactory factory = nullptr;
  std::unordered_map<SEL, std::unique_ptr<objc_method>> methods;
  std::vector<std::unique_ptr<objc_ivar>> ivars;
  // Resolved lookups, own and inherited, valid for one method generation.
  std::unordered_map<SEL, Method> cache;
  // Starts at 0 while methodGeneration starts at 1, so the first lookup on a new class stamps its
  // cache.
  uint64_t cacheGeneration = 0;
};

namespace {
uint64_t methodGeneration = 1;  // bumped whenever any method table changes
}  // namespace

namespace {

// The registries live for the whole process and are never destroyed, so that objects released
// by other libraries' exit-time destructors still find their classes.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using ClassMap = std::unordered_map<std::string, Class, NameHash, std::equal_to<>>;
ClassMap& classes() {
  static auto* m = new ClassMap();
  return *m;
}
std::unordered_map<std::string, SEL>& selectors() {
  static auto* m = new std::unordered_map<std::string, SEL>();
  return *m;
}

Method lookup(Class cls, SEL sel) {
  if (!cls || !sel) return nullptr;
  if (cls->cacheGeneration != methodGeneration) {
    cls->cache.clear();
    cls->cacheGeneration = methodGeneration;
  }
  auto hit = cls->cache.find(sel);
  if (hit != cls->cache.end()) return hit->second;
  Method found = nullptr;
  for (Class c = cls; c && !found; c = c->superclass) {
    auto it = c->methods.find(sel);
    if (it != c->methods.end()) found = it->second.get();
  }
  // A miss is cached too, as null. That stays correct because class_addMethod raises the
  // generation: a method added later to a superclass empties this cache before the next search.
  cls->cache.emplace(sel, found);
  return found;
}

[[noreturn]] void die(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// The object gives up its own share of the control block. With one weak handle the count goes from
// 2 to 1 and the block stays, reading null, until that handle goes; with no handles it is deleted
// here.
objc_object::~objc_object() {
  if (weak_) {
    weak_->obj = nullptr;
    if (--weak_->refs == 0) delete weak_;
  }
}

void objc_destroy(id obj) { delete obj; }

id objc_retain(id obj) {
  if (obj && !obj->immortal_) ++obj->retainCount_;
  return obj;
}

// Only the step to exactly 0 destroys: 2 becomes 1 and the object lives. Immortal objects are
// skipped before the decrement, so their count never moves.
void objc_release(id obj) {
  if (obj && !obj->immortal_ && --obj->retainCount_ == 0) objc_destroy(obj);
}

IdResult returnObject(id obj) { return StrongId(obj); }

// The host hands every object back with a reference of the caller's: nothing is ever
// autoreleased, so a pool has nothing to hold.
void* objc_autoreleasePoolPush() { return nullptr; }
void objc_autoreleasePoolPop(void*) {}

WeakId::WeakId(id obj) {
  if (!obj) return;
  if (!obj->weak_) obj->weak_ = new WeakControl{obj, 1};  // the object's own share
  ctl_ = obj->weak_;
  ++ctl_->refs;
}
WeakId::WeakId(const WeakId& o) : ctl_(o.ctl_) {
  if (ctl_) ++ctl_->refs;
}
// The copy takes its share of the new block before the old share is dropped at scope end, so
// assigning a handle to itself cannot free the block.
WeakId& WeakId::operator=(const WeakId& o) {
  WeakId copy(o);
  std::swap(ctl_, copy.ctl_);
  return *this;
}
WeakId::~WeakId() {
  if (ctl_ && --ctl_->refs == 0) delete ctl_;
}
StrongId WeakId::lock() const { return StrongId(get()); }

FL_API uint64_t selectorRegistrations = 0;

SEL sel_registerName(const char* name) {
  ++selectorRegistrations;
  auto& m = selectors();
  auto it = m.find(name);
  if (it != m.end()) return it->second;
  auto* s = new objc_selector{nullptr};
  auto [pos, _] = m.emplace(name, s);
  // The selector borrows its text from the map's key. Nodes of an unordered_map do not move on a
  // rehash and entries are never erased, so the pointer stays good.
  s->name = pos->first.c_str();
  return s;
}

const char* sel_getName(SEL sel) { return sel ? sel->name : "<null selector>"; }

Class objc_getClass(const char* name) {
  if (!name) return nullptr;
  auto it = classes().find(std::string_view(name));
  return it == classes().end() ? nullptr : it->second;
}


Class object_getClass(id obj) { return obj ? obj->isa : nullptr; }
bool objc_isKindOfClass(id obj, Class cls) {
  for (Class c = obj ? obj->isa : nullptr; c; c = c->superclass)
    if (c == cls) return true;
  return false;
}
const char* class_getName(Class cls) { return cls ? cls->name.c_str() : "nil"; }
Class class_getSuperclass(Class cls) { return cls ? cls->superclass : nullptr; }
BOOL class_isMetaClass(Class cls) { return cls && cls->isMeta ? YES : NO; }

Class objc_defineClass(const char* name, Class superclass, ObjectFactory factory) {
  if (Class existing = objc_getClass(name)) return existing;
  auto* meta = new objc_class();
  meta->immortal_ = true;
  meta->name = name;
  meta->isMeta = true;
  auto* cls = new objc_class();
  cls->immortal_ = true;
  cls->name = name;
  cls->superclass = superclass;
  cls->meta = meta;
  cls->isa = meta;
  cls->factory = factory ? factory : (superclass ? superclass->factory : nullptr);
  // The metaclass chain follows the class chain; the root metaclass inherits from the root
  // class, so class objects answer the root's instance methods too.
  meta->superclass = superclass ? superclass->meta : cls;
  // For HBPreferences under NSObject, a message to the class searches HBPreferences's metaclass,
  // then NSObject's metaclass, then NSObject itself, where respondsToSelector: is found. The
  // metaclass is its own isa, which closes the isa chain.
  meta->isa = meta;
  classes().emplace(name, cls);
  ++methodGeneration;
  return cls;
}

// Checks the class's own table only: an inherited method can be overridden, but an own one is kept
// and NO comes back.
BOOL class_addMethod(Class cls, SEL name, IMP imp, const char* types) {
  if (!cls || !name || !imp) return NO;
  if (cls->methods.count(name)) return NO;
  cls->methods.emplace(name, std::make_unique<objc_method>(objc_method{name, imp, types ? types : ""}));
  ++methodGeneration;
  return YES;
}

Method class_getInstanceMethod(Class cls, SEL name) { return lookup(cls, name); }
BOOL class_respondsToSelector(Class cls, SEL sel) { return lookup(cls, sel) ? YES : NO; }
IMP method_getImplementation(Method m) { return m ? m->imp : nullptr; }
const char* method_getTypeEncoding(Method m) { return m ? m->types.c_str() : nullptr; }

void class_addIvar(Class cls, const char* name, ptrdiff_t offset, const char* type) {
  if (!cls) return;
  cls->ivars.push_back(std::make_unique<objc_ivar>(objc_ivar{name, offset, type ? type : "@"}));
}

Ivar class_getInstanceVariable(Class cls, const char* name) {
  if (!name) return nullptr;
  for (Class c = cls; c; c = c->superclass)
    for (auto& iv : c->ivars)
      if (iv->name == name) return iv.get();
  return nullptr;
}
ptrdiff_t ivar_getOffset(Ivar ivar) { return ivar ? ivar->offset : 0; }
id object_getIvar(id obj, Ivar ivar) {
  if (!obj || !ivar) return nullptr;
  return *reinterpret_cast<id*>(reinterpret_cast<char*>(obj) + ivar->offset);
}

StrongId class_createInstance(Class cls) {
  if (!cls || cls->isMeta || !cls->factory) return nullptr;
  objc_object* obj = cls->factory();
  // An inherited factory builds the superclass's C++ type, so this isa is what makes the instance
  // one of `cls`. Its count is 0 until the returned StrongId makes it 1.
  obj->isa = cls;
  return StrongId(obj);
}

// `self` must not be nil. An isa that is a metaclass means the receiver is itself a class, so the
// message takes the name from the receiver, as in "+[NSObject foo]".
Method objc_resolveSend(id self, SEL sel, const char* encoding) {
  Class cls = self->isa;
  Method m = lookup(cls, sel);
  bool classReceiver = cls && cls->isMeta;
  const char* owner = classReceiver ? static_cast<objc_class*>(self)->name.c_str() : class_getName(cls);
  if (!m)
    die(std::string(classReceiver ? "+[" : "-[") + owner + " " + sel_getName(sel) +
        "]: unrecognized selector sent to " + (classReceiver ? "class" : "instance"));
  // objc_msgSendTyped casts the implementation to a function type that matches its own encoding,
  // so a differing string would mean a call with the wrong argument or return types.
  if (m->types != encoding)
    die(std::string(classReceiver ? "+[" : "-[") + owner + " " + sel_getName(sel) + "]: sent as \"" + encoding +
        "\" but the method's type encoding is \"" + m->types + "\"");
  return m;
}

// The site keeps its selector for good; the class and implementation it last resolved are
// refilled whenever another class, or a changed method table, comes along.
IMP objc_lookupSend(id self, SendSite* site) {
  // Both must match: one site can see receivers of different classes, and a hook can replace the
  // implementation while the class stays the same.
  if (self->isa == site->cls && site->generation == methodGeneration) [[likely]]
    return site->imp;
  if (!site->sel) site->sel = sel_registerName(site->selector);
  Method m = objc_resolveSend(self, site->sel, site->encoding);
  site->cls = self->isa;
  site->imp = m->imp;
  site->generation = methodGeneration;
  return site->imp;
}

NSException::~NSException() = default;

// MSHookMessageEx lives with the runtime because it edits method tables.
extern "C" FL_API void MSHookMessageEx(Class cls, SEL sel, IMP imp, IMP* result) {
  if (!cls || !sel) return;
  auto own = cls->methods.find(sel);
  if (own != cls->methods.end()) {
    // The slot is written before the replacement goes live.
    if (result) *result = own->second->imp;
    // The record is edited in place, so a Method already handed out sees the new implementation;
    // the raised generation makes send sites drop the old one.
    own->second->imp = imp;
    ++methodGeneration;
    return;
  }
  // The override goes into `cls` alone, leaving the superclass and its other subclasses as they
  // were. It takes over the inherited encoding so that checked sends still match. When nothing is
  // inherited, `*result` stays unwritten.
  Method inherited = lookup(cls->superclass, sel);
  if (!inherited) return;
  if (result) *result = inherited->imp;
  cls->methods.emplace(sel, std::make_unique<objc_method>(objc_method{sel, imp, inherited->types}));
  ++methodGeneration;
}

// ---- the root class ---------------------------------------------------------------------------

namespace {
StrongId rootAlloc(id self, SEL) { return class_createInstance(static_cast<Class>(self)); }
StrongId rootInit(id self, SEL) { return StrongId(self); }
StrongId rootNew(id self, SEL) {
  StrongId obj = class_createInstance(static_cast<Class>(self));
  return send<"init", StrongId>(obj);
}
BOOL rootResponds(id self, SEL, SEL sel) { return class_respondsToSelector(self->isa, sel); }
BOOL rootIsEqual(id self, SEL, id other) { return self->isEqual(other) ? YES : NO; }
// An instance yields its class and a class yields itself, never its metaclass.
StrongId rootClass(id self, SEL) { return StrongId(self->isa->isMeta ? self : classObject(self->isa)); }
}  // namespace

Class NSObjectClass() {
  static Class cls = [] {
    Class c = objc_defineClass("NSObject", nullptr, makeObject<objc_object>);
    addMethod(c->meta, "alloc", rootAlloc);
    addMethod(c->meta, "new", rootNew);
    addMethod(c, "init", rootInit);
    addMethod(c, "respondsToSelector:", rootResponds);
    addMethod(c, "isEqual:", rootIsEqual);
    addMethod(c, "class", rootClass);
    return c;
  }();
  return cls;
}
