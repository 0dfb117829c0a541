// foundation.h — the Foundation operations the tweak uses: strings of UTF-16 code units, lists,
// constant strings and blocks. Each is an operation of the platform, which the backend does with
// the message of the same name.
#pragma once

#include <functional>
#include <string_view>

#include "runtime.h"

// A range of UTF-16 code units, as Foundation's methods take and answer it.
struct NSRange {
  NSUInteger location;
  NSUInteger length;
};
template <>
struct Encoding<NSRange> {
  static constexpr const char* value = "{_NSRange=QQ}";
};

namespace ns {

// ---- strings ------------------------------------------------------------------------------------
// Every string operation answers nil for a nil receiver (as a message to nil does), except
// where a result that is not an object is given.

// A new string from UTF-8 text.
FL_API Ref<NSString> string(std::string_view utf8);
// An immortal string made once; backs NSSTR.
FL_API NSString* makeConstantString(const char* utf8);
// The number of UTF-16 code units; 0 for nil.
FL_API NSUInteger length(const NSString* s);
// The same code units (no normalisation); NO when either is nil.
FL_API bool isEqualToString(const NSString* a, const NSString* b);
// The text as NUL-terminated UTF-8 in `buffer` (-getCString:maxLength:encoding:): NO, with
// nothing promised of the buffer, for nil, for text that is not valid UTF-16, and for text
// whose UTF-8 and NUL do not fit in `size` bytes.
FL_API bool getUTF8(const NSString* s, char* buffer, NSUInteger size);
// The text after the last "/", once trailing "/" are set aside; "/" stays "/".
FL_API Ref<NSString> lastPathComponent(const NSString* s);
// Leading whitespace skipped, then the longest decimal number prefix; 0 when none.
FL_API float floatValue(const NSString* s);
FL_API Ref<NSString> stringByTrimmingWhitespaceAndNewlines(const NSString* s);
FL_API bool containsString(const NSString* s, const NSString* part);
FL_API Ref<NSArray> componentsSeparatedByString(const NSString* s, const NSString* separator);
FL_API Ref<NSString> stringByReplacingOccurrencesOfString(const NSString* s, const NSString* target,
                                                          const NSString* replacement);
// Whether some character is a lower-case letter (general category Ll).
FL_API bool containsLowercaseLetter(const NSString* s);
FL_API Ref<NSString> capitalizedString(const NSString* s);
FL_API Ref<NSString> lowercaseString(const NSString* s);
// UTF-8 bytes, each byte outside the URL-fragment set as %XX (upper-case hex, "%" always
// encoded); nil for text that is not valid UTF-16.
FL_API Ref<NSString> stringByAddingURLFragmentPercentEncoding(const NSString* s);
// The format with each "%@" replaced by the next argument, "%%" by "%".
FL_API Ref<NSString> stringWithFormat(const NSString* format, const NSString* a);
FL_API Ref<NSString> stringWithFormat(const NSString* format, const NSString* a, const NSString* b);

// ---- lists ---------------------------------------------------------------------------------------

// A list argument: any list, mutable or not, as a pointer or a handle.
class ListArg {
 public:
  ListArg(std::nullptr_t) {}
  template <class U>
    requires Upcast<U, NSArray>
  ListArg(const U* list) : p_(reinterpret_cast<const NSArray*>(list)) {}
  template <class U>
    requires Upcast<U, NSArray>
  ListArg(const Ref<U>& list) : p_(reinterpret_cast<const NSArray*>(list.get())) {}
  template <class U>
    requires Upcast<U, NSArray>
  ListArg(const GlobalRef<U>& list) : p_(reinterpret_cast<const NSArray*>(list.get())) {}
  const NSArray* get() const { return p_; }

 private:
  const NSArray* p_ = nullptr;
};

FL_API NSUInteger count(ListArg list);
// The element at `index`; nil past the end.
FL_API id objectAtIndex(ListArg list, NSUInteger index);
FL_API Ref<NSMutableArray> mutableArray();
FL_API Ref<NSMutableArray> mutableCopy(ListArg list);
// The same elements in reverse order, as a new list.
FL_API Ref<NSMutableArray> reversedCopy(ListArg list);
// A list of the given strings.
FL_API Ref<NSArray> arrayOfStrings(std::initializer_list<const NSString*> strings);
FL_API void addObject(NSMutableArray* list, id obj);
FL_API void insertObjectAtIndex(NSMutableArray* list, id obj, NSUInteger index);
// Whether some element is equal to `obj` (-isEqual:; for strings the same code units). NO
// for nil, and for a nil list.
FL_API bool containsObject(ListArg list, id obj);
// The list's mutation counter, as fast enumeration hands it out: the value it points to changes
// whenever the list is changed, and the pointer stays valid while the list lives. nullptr for a
// nil list.
FL_API const unsigned long* mutationCounter(ListArg list);

// The elements of a list, for range-for: `for (id e : ns::each(list))`.
class Elements {
 public:
  explicit Elements(ListArg list) : list_(list.get()), n_(count(list)) {}
  struct Iterator {
    const NSArray* list;
    NSUInteger i;
    id operator*() const { return objectAtIndex(list, i); }
    Iterator& operator++() {
      ++i;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return i != o.i; }
  };
  Iterator begin() const { return {list_, 0}; }
  Iterator end() const { return {list_, n_}; }

 private:
  const NSArray* list_;
  NSUInteger n_;
};
inline Elements each(ListArg list) { return Elements(list); }

// ---- blocks ---------------------------------------------------------------------------------------

// A block taking one object and returning nothing, void (^)(id): a notification handler, an
// alert button's handler. It owns what `body` captured until the platform lets go of it.
FL_API StrongId block(std::function<void(id)> body);
// A block taking nothing and returning nothing, void (^)(void): a preference change block. The
// same ownership.
FL_API StrongId block(std::function<void()> body);

}  // namespace ns

// A string literal made once per instantiation and kept for the process.
template <SelectorLiteral S>
NSString* constantString() {
  static NSString* s = nullptr;  // constant-initialised, so no guard; main thread only
  if (!s) s = ns::makeConstantString(S.text);
  return s;
}
#define NSSTR(text) (constantString<text>())

namespace ns {

// Writes one line to the system log (Foundation's NSLog, which the phone's syslog keeps): the
// message is the line's text, never a format. Nothing for nil.
FL_API void log(const NSString* message);

// Posts the Darwin notification `name` (CoreFoundation's Darwin notify center): system-wide, the
// name alone, delivered asynchronously to every process that observes it, this one included.
// Nothing for nil.
FL_API void postDarwinNotification(const NSString* name);

// The text for `key` in the table `table` (TABLE.strings) of the bundle folder `bundlePath`, in
// the language the app's user reads, as -[NSBundle localizedStringForKey:value:table:] picks it
// from the bundle's .lproj folders; `key` itself where the folder, the table or the line is missing.
FL_API Ref<NSString> localizedString(const NSString* bundlePath, const NSString* table, const NSString* key);

}  // namespace ns

// The class of that name, or Nil.
extern "C" FL_API Class NSClassFromString(const NSString* name);
