// uikit.h — the UIKit values the tweak names. UIKit itself is reached through messages.
#pragma once

#include "runtime.h"

// -[UIGestureRecognizer state]
constexpr long UIGestureRecognizerStateBegan = 1;
// +[UIAlertController alertControllerWithTitle:message:preferredStyle:]
constexpr long UIAlertControllerStyleAlert = 1;
// +[UIAlertAction actionWithTitle:style:handler:]
constexpr long UIAlertActionStyleDefault = 0;
constexpr long UIAlertActionStyleCancel = 1;
constexpr long UIAlertActionStyleDestructive = 2;
