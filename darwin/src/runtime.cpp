// runtime.cpp — the backend's object runtime: a typed send calls what the runtime's own
// dispatch answers, cast by the caller to the method's exact type, and results are handed back
// autoreleased.
#include <runtime.h>

#include "ptrauth.h"

extern "C" {
id objc_autorelease(id obj);
#if defined(__APPLE__)
void objc_msgSend();
#else
IMP objc_msg_lookup(id receiver, SEL op);
#endif
}

// The selector is registered once per send site; the runtime's own cache does the lookup on
// every send. Apple's runtime looks up inside objc_msgSend itself; GCC's runtime has no
// objc_msgSend and answers the implementation from objc_msg_lookup instead. Either raises
// for a selector the receiver does not answer (through -doesNotRecognizeSelector:). The send
// tests its site itself, so the lookup saves no register and sets up no frame: a jump.
SEL objc_registerSendSite(SendSite* site, const char* selector) { return site->sel = sel_registerName(selector); }

IMP objc_lookupSend([[maybe_unused]] id self, [[maybe_unused]] SEL sel) {
#if defined(__APPLE__)
  return reinterpret_cast<IMP>(&objc_msgSend);
#else
  return objc_msg_lookup(self, sel);
#endif
}

IMP signForPlatform(IMP fn) { return reinterpret_cast<IMP>(ptrauth::signFunction(reinterpret_cast<void*>(fn))); }

IMP authFromPlatform(IMP fn) { return reinterpret_cast<IMP>(ptrauth::authFunction(reinterpret_cast<void*>(fn))); }

// A replacement returning an object answers it as the platform's methods do: not the caller's
// to release. The replacement's own handle goes away when it returns, so the object is
// retained once more and left to the autorelease pool.
IdResult returnObject(id obj) { return objc_autorelease(objc_retain(obj)); }

namespace {
using runtime_detail::Family;
using runtime_detail::familyOf;
// The ownership families as clang's ARC names them, at their edges.
static_assert(familyOf("alloc") == Family::Owned && familyOf("allocWithZone:") == Family::Owned);
static_assert(familyOf("new") == Family::Owned && familyOf("newObject") == Family::Owned);
static_assert(familyOf("copy") == Family::Owned && familyOf("mutableCopy") == Family::Owned);
static_assert(familyOf("copyWithZone:") == Family::Owned && familyOf("_copy") == Family::Owned);
static_assert(familyOf("init") == Family::Init && familyOf("initWithTitle:subtitle:image:") == Family::Init);
static_assert(familyOf("__initWithCoder:") == Family::Init);
static_assert(familyOf("newsItems") == Family::Unowned && familyOf("copyright") == Family::Unowned);
static_assert(familyOf("initialize") == Family::Unowned && familyOf("allocated") == Family::Unowned);
static_assert(familyOf("mutableCopyable") == Family::Unowned && familyOf("URLWithString:") == Family::Unowned);
static_assert(familyOf("string") == Family::Unowned && familyOf("") == Family::Unowned);
}  // namespace
