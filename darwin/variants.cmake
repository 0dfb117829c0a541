# variants.cmake — the one table of the iPhone builds, one row per jailbreak layout: read by
# darwin/CMakeLists.txt, which derives each dylib and package from these fields, by
# package/package.cmake, whose device packages follow the same rows, and by tools/, whose checks of
# every dylib and package, on the fixtures and on the real artefacts, take their expectations from it.
# The fields:
#   name | minimum iOS, also the package's firmware dependency | jailbreak root |
#   package architecture | install name of a library NAME (NAME.dylib: FernLoop.dylib, a fixture) |
#   where the hooking and preference frameworks are found | run-path search folders (spaces) |
#   the oldest Cephei (ws.hbang.common) the package accepts: 1.17 serves iOS 11-14, 2.0 is rootless only |
#   the first iOS whose dyld takes the arm64e slice: the slice is of the new arm64e ABI (cpusubtype
#   0x80000002), which dyld takes from iOS 14 on (12 and 13 want the old one), and never below the
#   layout's own minimum; the package's preinst refuses an A12 or newer on an older iOS
set(FERNLOOP_IOS_VARIANTS
  "rootful  | 11.0 |         | iphoneos-arm   | /Library/MobileSubstrate/DynamicLibraries/NAME.dylib | /Library/Frameworks |                                            | 1.17 | 14.0"
  "rootless | 15.0 | /var/jb | iphoneos-arm64 | @rpath/NAME.dylib                                    | @rpath              | /var/jb/Library/Frameworks /var/jb/usr/lib | 2.0  | 15.0"
)


# Sets, in the caller's scope, the fields of one row: variant, minimum, root, architecture,
# install_name (FernLoop.dylib's), frameworks, rpaths (a list), cephei and arm64e_minimum.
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
  string(REPLACE "NAME" "FernLoop" install_name "${install_name}")
endmacro()

# fernloop_ios_variant(VARIANT NAME PREFIX): sets PREFIX_INSTALL_NAME, PREFIX_MIN_IOS,
# PREFIX_MIN_IOS_ARM64E, PREFIX_RPATHS (a list), PREFIX_ARCHITECTURE and PREFIX_CEPHEI of the row
# VARIANT, for the library NAME, in the caller's scope.
function(fernloop_ios_variant wanted name prefix)
  foreach(row ${FERNLOOP_IOS_VARIANTS})
    fernloop_variant_fields("${row}")
    if(variant STREQUAL wanted)
      list(GET _fields 4 install_name)
      string(REPLACE "NAME" "${name}" install_name "${install_name}")
      set(${prefix}_INSTALL_NAME "${install_name}" PARENT_SCOPE)
      set(${prefix}_MIN_IOS "${minimum}" PARENT_SCOPE)
      set(${prefix}_MIN_IOS_ARM64E "${arm64e_minimum}" PARENT_SCOPE)
      set(${prefix}_RPATHS "${rpaths}" PARENT_SCOPE)
      set(${prefix}_ARCHITECTURE "${architecture}" PARENT_SCOPE)
      set(${prefix}_CEPHEI "${cephei}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no iOS variant called '${wanted}' (see darwin/variants.cmake)")
endfunction()
