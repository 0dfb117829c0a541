# variants.cmake — the one table of what each iOS variant of the tweak must be. Every check of a
# dylib or package, on the fixtures and on the real artefacts, takes its expectations from here.
#
# The minimum iOS is also the package's firmware dependency. An arm64e slice, when there is one,
# has a minimum of its own: the first iOS whose dyld takes a slice of the new arm64e ABI
# (cpusubtype 0x80000002) is 14, so 14.0 rootful and the layout's own 15.0 rootless. Cephei is the
# oldest ws.hbang.common the package may depend on: 1.17 serves iOS 11-14, 2.0 is rootless only.
#
#   variant   install name (NAME: the library)                     minimum iOS  arm64e  rpaths (| between)                          package architecture  Cephei
set(FERNLOOP_IOS_VARIANT_ROWS
  "rootful  /Library/MobileSubstrate/DynamicLibraries/NAME.dylib  11.0         14.0    -                                             iphoneos-arm          1.17"
  "rootless @rpath/NAME.dylib                                     15.0         15.0    /var/jb/Library/Frameworks|/var/jb/usr/lib  iphoneos-arm64        2.0")

# fernloop_ios_variant(VARIANT NAME PREFIX): sets PREFIX_INSTALL_NAME, PREFIX_MIN_IOS,
# PREFIX_MIN_IOS_ARM64E, PREFIX_RPATHS (a list), PREFIX_ARCHITECTURE and PREFIX_CEPHEI for the library NAME in
# the caller's scope.
function(fernloop_ios_variant variant name prefix)
  foreach(row ${FERNLOOP_IOS_VARIANT_ROWS})
    string(REGEX REPLACE " +" ";" cells "${row}")
    list(GET cells 0 v)
    if(v STREQUAL variant)
      list(GET cells 1 install_name)
      list(GET cells 2 min_ios)
      list(GET cells 3 min_ios_arm64e)
      list(GET cells 4 rpaths)
      list(GET cells 5 arch)
      list(GET cells 6 cephei)
      string(REPLACE "NAME" "${name}" install_name "${install_name}")
      if(rpaths STREQUAL "-")
        set(rpaths "")
      else()
        string(REPLACE "|" ";" rpaths "${rpaths}")
      endif()
      set(${prefix}_INSTALL_NAME "${install_name}" PARENT_SCOPE)
      set(${prefix}_MIN_IOS "${min_ios}" PARENT_SCOPE)
      set(${prefix}_MIN_IOS_ARM64E "${min_ios_arm64e}" PARENT_SCOPE)
      set(${prefix}_RPATHS "${rpaths}" PARENT_SCOPE)
      set(${prefix}_ARCHITECTURE "${arch}" PARENT_SCOPE)
      set(${prefix}_CEPHEI "${cephei}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no iOS variant called '${variant}' (see tools/variants.cmake)")
endfunction()
