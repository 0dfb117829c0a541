// corefoundation.h — CoreFoundation's Darwin notify center: name-only notifications between
// processes.
#pragma once

#include "runtime.h"

struct CFNotificationCenterOpaque;
using CFNotificationCenterRef = CFNotificationCenterOpaque*;
using CFStringRef = const NSString*;  // toll-free bridged
using CFDictionaryRef = const void*;
using CFNotificationCallback = void (*)(CFNotificationCenterRef center, void* observer, CFStringRef name,
                                        const void* object, CFDictionaryRef userInfo);
using CFNotificationSuspensionBehavior = long;
constexpr CFNotificationSuspensionBehavior CFNotificationSuspensionBehaviorDeliverImmediately = 4;

extern "C" {
FL_API CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter();
// Observers of one name are called in the order they were added, on the main thread. Object
// and user information are not carried on this center: callbacks receive NULL for both.
FL_API void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void* observer,
                                            CFNotificationCallback callback, CFStringRef name, const void* object,
                                            CFNotificationSuspensionBehavior suspensionBehavior);
FL_API void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name,
                                                 const void* object, CFDictionaryRef userInfo,
                                                 BOOL deliverImmediately);
}
