/* CoreFoundation/CoreFoundation.h — the part of CoreFoundation the device's programs and the
   tweak use: the Darwin notify center, name-only notifications between the processes of a
   device. A CFStringRef is an NSString (toll-free bridged). */
#ifndef FL_COREFOUNDATION_H
#define FL_COREFOUNDATION_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct __CFNotificationCenter *CFNotificationCenterRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFDictionary *CFDictionaryRef;
typedef long CFIndex;
typedef unsigned char Boolean;
typedef CFIndex CFNotificationSuspensionBehavior;
typedef void (*CFNotificationCallback)(CFNotificationCenterRef center, void *observer, CFStringRef name,
                                       const void *object, CFDictionaryRef userInfo);

enum {
  CFNotificationSuspensionBehaviorDrop = 1,
  CFNotificationSuspensionBehaviorCoalesce = 2,
  CFNotificationSuspensionBehaviorHold = 3,
  CFNotificationSuspensionBehaviorDeliverImmediately = 4
};

CFNotificationCenterRef CFNotificationCenterGetDarwinNotifyCenter(void);
/* callback(center, observer, name, NULL, NULL) on the main thread, from the main loop, for
   every post of `name` on the device. The name is required; the object is ignored (the
   Darwin center carries none), as is the suspension behaviour. */
void CFNotificationCenterAddObserver(CFNotificationCenterRef center, const void *observer,
                                     CFNotificationCallback callback, CFStringRef name, const void *object,
                                     CFNotificationSuspensionBehavior suspensionBehavior);
/* Removes `observer`'s registrations of `name` (NULL: of every name). */
void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void *observer, CFStringRef name,
                                        const void *object);
void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void *observer);
/* Only the name travels; observers receive NULL object and user information. */
void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFStringRef name, const void *object,
                                          CFDictionaryRef userInfo, Boolean deliverImmediately);

#ifdef __cplusplus
}
#endif

#endif
