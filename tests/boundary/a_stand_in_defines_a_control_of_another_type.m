/* a_stand_in_defines_a_control_of_another_type.m — a stand-in's definition of a host control
   answering GCC's BOOL where the host face declares bool: must not compile. */
#import "UIKitControls.h"

BOOL FLSearchBarAllSelected(UISearchBar *bar) { return bar != nil; }
