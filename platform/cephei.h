// cephei.h — the preference library's HBPreferences, reached through its messages:
//   -initWithIdentifier:                  reads the domain; observes "<identifier>/ReloadPrefs"
//   -registerBool:default:forKey:         BOOL*: the key's boolValue, or the default
//   -registerObject:default:forKey:       id*: the stored object (retained), or the default
//   -registerPreferenceChangeBlock:       a void (^)(void) block (ns::block), copied; called when
//                                         registered, then after every reload once every bound
//                                         variable holds its new value
//   -setObject:forKey:                    writes one key of the domain through the preference
//                                         daemon (nil removes it), other writers' keys kept; the
//                                         bound variables follow at the next reload, not before
// Each bound variable holds its value when the registration returns and follows every reload.
#pragma once

#include "runtime.h"

FL_DECLARE_CLASS(HBPreferences, NSObject)
