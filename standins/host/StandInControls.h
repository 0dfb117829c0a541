/* StandInControls.h — every host control of the stand-ins, for a host program that speaks to
   several (the device's SpringBoard and Settings app, the tests, the benchmark): the classes of
   UIKit, the Preferences framework and SpringBoard, Cephei, the notification centers and their
   transport. Each header it names is the one declaration of its functions, for Objective-C and
   C++ alike. */
#ifndef FL_STAND_IN_CONTROLS_H
#define FL_STAND_IN_CONTROLS_H

#include "CepheiHost.h"
#include "CoreFoundationHost.h"
#include "FernNotify.h"
#include "FoundationDistributedHost.h"
#include "PreferencesControls.h"
#include "SpringBoardControls.h"
#include "UIKitControls.h"

#endif
