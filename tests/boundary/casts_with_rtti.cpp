// casts_with_rtti.cpp — a cast through RTTI, which the tweak is built without: must not compile.
#include <runtime.h>

struct Base {
  virtual ~Base();
};
struct Derived : Base {};
Derived* down(Base* b) { return dynamic_cast<Derived*>(b); }
