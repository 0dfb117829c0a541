// url.cpp — Settings page URLs.
#include "actions.h"
#include "platform/uikit.h"

Ref<NSString> buildSettingsURL(const NSString* title) {
  if (!title) return nullptr;
  Ref<NSArray> parts = title->componentsSeparatedByString(NSSTR("/"));
  // Does no bounds check. Part 0 exists even for an empty title, since splitting yields at least
  // one component; the count tests guard parts 1 and 2.
  auto part = [&](NSUInteger i) { return static_cast<NSString*>(parts->objectAtIndex(i)); };
  Ref<NSString> url = NSString::stringWithFormat(u"prefs:root=%@", {part(0)});
  if (parts->count() >= 2) url = NSString::stringWithFormat(u"%@&path=%@", {url, part(1)});
  if (parts->count() >= 3) url = NSString::stringWithFormat(u"%@/%@", {url, part(2)});
  // Encoding comes last, over the whole string, so each title character is encoded once.
  return url->stringByAddingPercentEncoding(NSString::fragmentAllowed());
}

void openSettingsPage(const NSString* title) {
  Ref<NSURL> url = NSURL::URLWithString(buildSettingsURL(title));
  send<"_openURL:", BOOL>(UIApplication::sharedApplication(), url.get());
}
