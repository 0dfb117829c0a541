# variants.cmake — the iPhone builds, one row per jailbreak layout: read by darwin/CMakeLists.txt,
# which derives each dylib and package from these fields, and by package/package.cmake, whose device
# packages follow the same rows.
# The fields:
#   name | minimum iOS | jailbreak root | package architecture | install name of FernLoop.dylib |
#   where the hooking and preference frameworks are found | run-path search folders (spaces) |
#   the oldest Cephei (ws.hbang.common) the package accepts: 1.17 serves iOS 11-14, 2.0 is rootless only |
#   the first iOS whose dyld takes the arm64e slice: the slice is of the new arm64e ABI, which dyld
#   takes from iOS 14 on (12 and 13 want the old one), and never below the layout's own minimum;
#   the package's preinst refuses an A12 or newer on an older iOS
set(FERNLOOP_IOS_VARIANTS
  "rootful  | 11.0 |         | iphoneos-arm   | /Library/MobileSubstrate/DynamicLibraries/FernLoop.dylib | /Library/Frameworks |                                            | 1.17 | 14.0"
  "rootless | 15.0 | /var/jb | iphoneos-arm64 | @rpath/FernLoop.dylib                                    | @rpath              | /var/jb/Library/Frameworks /var/jb/usr/lib | 2.0  | 15.0"
)


# Sets, in the caller's scope, the fields of one row: variant, minimum, root, architecture,
# install_name, frameworks, rpaths (a list), cephei and arm64e_minimum.
macro(fernloop_variant_fields row)
  string(REPLACE "|" ";" _fields "${row}")
  list(TRANSFORM _fields STRIP)
  list(GET _fields 0 variant)
  list(GET _fields 1 minimum)
  list(GET _fields 2 root)
  list(GET _fields 3 architecture)
  list(GET _fields 4 install_name)
  list(GET _fields 5 frameworks)
  list(GET _fields 6 rpaths)
  list(GET _fields 7 cephei)
  list(GET _fields 8 arm64e_minimum)
  separate_arguments(rpaths UNIX_COMMAND "${rpaths}")
endmacro()
