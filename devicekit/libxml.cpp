// libxml.cpp — libxml2 loaded on first use, under the name its build links it by.
#include "devicekit/libxml.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace devicekit::libxml {

namespace {

template <typename F>
F symbol(void* library, const char* name) {
  void* p = dlsym(library, name);
  if (!p) throw std::runtime_error(std::string("libxml2 has no ") + name + ": " + dlerror());
  return reinterpret_cast<F>(p);
}

Functions load() {
  // Loaded for good, as a library linked at start would be: the reader's documents and strings
  // come from it.
  void* library = dlopen(FERNLOOP_LIBXML2_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!library) throw std::runtime_error(std::string("cannot read XML: ") + dlerror());
  return {symbol<decltype(&::xmlReadMemory)>(library, "xmlReadMemory"),
          symbol<decltype(&::xmlDocGetRootElement)>(library, "xmlDocGetRootElement"),
          symbol<decltype(&::xmlFreeDoc)>(library, "xmlFreeDoc"),
          symbol<decltype(&::xmlNodeGetContent)>(library, "xmlNodeGetContent"),
          symbol<xmlFreeFunc*>(library, "xmlFree")};
}

}  // namespace

const Functions& functions() {
  static const Functions f = load();
  return f;
}

}  // namespace devicekit::libxml
