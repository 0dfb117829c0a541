// url.cpp — Settings page URLs.
#include "actions.h"

Ref<NSString> buildSettingsURL(const NSString* title) {
  if (!title) return nullptr;
  Ref<NSArray> parts = ns::componentsSeparatedByString(title, NSSTR("/"));
  auto part = [&](NSUInteger i) { return obj_cast<NSString>(ns::objectAtIndex(parts, i)); };
  Ref<NSString> url = ns::stringWithFormat(NSSTR("prefs:root=%@"), part(0));
  if (ns::count(parts) >= 2) url = ns::stringWithFormat(NSSTR("%@&path=%@"), url, part(1));
  if (ns::count(parts) >= 3) url = ns::stringWithFormat(NSSTR("%@/%@"), url, part(2));
  return ns::stringByAddingURLFragmentPercentEncoding(url);
}

void openSettingsPage(const NSString* title) {
  StrongId url = send<"URLWithString:", StrongId>(objc_getClass("NSURL"), buildSettingsURL(title));
  StrongId application = send<"sharedApplication", StrongId>(objc_getClass("UIApplication"));
  send<"_openURL:", BOOL>(application, url);
}
