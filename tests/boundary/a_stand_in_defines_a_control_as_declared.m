/* a_stand_in_defines_a_control_as_declared.m — a stand-in's definition of a host control with the
   host face's own types: must compile, so that its twin fails for the type alone. */
#import "UIKitControls.h"

bool FLSearchBarAllSelected(UISearchBar *bar) { return bar != nil; }
