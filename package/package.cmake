# package.cmake — what every FernLoop package carries beside its library, and the device's own
# packages. Included by the top CMakeLists.txt, after the Linux libraries and before device/ and
# darwin/, which use what is set here:
#   pane_files, pane_bundle    the settings pane's files as they lie under pane/
#   icon_dir, icon_files, icon_outputs, target fernloop-pane-icons   the pane's icons, drawn here
#   FERNLOOP_DPKG_DEB, FERNLOOP_TAR    the real tools the packages are made and unpacked with
#   FERNLOOP_BWRAP                    bubblewrap, which confines a device package's preinst
#   FERNLOOP_DEVICE_PACKAGE_<LAYOUT>, FERNLOOP_DEVICE_ARCHITECTURE_<LAYOUT>   the device's packages
#
# The device's packages are built by the phone's recipe (package/build-deb.sh, the same control,
# filter plist, pane bundle and preinst, from the rows of darwin/variants.cmake) around the Linux
# library of the layout. Their architecture is the phone's with "-device-" and this machine's
# Debian architecture after it (iphoneos-arm-device-amd64, iphoneos-arm64-device-amd64): it names
# the layout the files follow, and no phone's dpkg takes it, since the library inside is this
# machine's and never loads on a phone.

find_program(FERNLOOP_DPKG_DEB dpkg-deb REQUIRED)
find_program(FERNLOOP_TAR tar REQUIRED)
find_program(FERNLOOP_BWRAP bwrap REQUIRED)  # the preinst of a device's package runs confined by it
find_program(FERNLOOP_DPKG dpkg REQUIRED)
execute_process(COMMAND ${FERNLOOP_DPKG} --print-architecture OUTPUT_VARIABLE host_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# The settings pane's files, packaged as they lie under pane/ (device paths such as
# Library/PreferenceLoader/Preferences/...): the one place that says what of the pane is shipped.
# Beside them in the pane's bundle folder, its icon at 1x, 2x and 3x, drawn here.
file(GLOB_RECURSE pane_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR}/pane ${CMAKE_SOURCE_DIR}/pane/Library/*)
set(pane_bundle Library/PreferenceLoader/Preferences/FernLoop)
set(pane_sources)
foreach(file ${pane_files})
  list(APPEND pane_sources ${CMAKE_SOURCE_DIR}/pane/${file})
endforeach()

pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
add_executable(fernloop-draw-icon ${CMAKE_SOURCE_DIR}/package/draw-icon.cpp)
target_link_libraries(fernloop-draw-icon PRIVATE PkgConfig::CAIRO)
set(icon_dir ${CMAKE_BINARY_DIR}/package/icons)
set(icon_files)
set(icon_outputs)
foreach(pair "icon.png 29" "icon@2x.png 58" "icon@3x.png 87")
  separate_arguments(pair)
  list(GET pair 0 icon_name)
  list(GET pair 1 icon_size)
  set(icon ${icon_dir}/${pane_bundle}/${icon_name})
  add_custom_command(OUTPUT ${icon}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}/${pane_bundle}
    COMMAND fernloop-draw-icon ${icon} ${icon_size}
    DEPENDS fernloop-draw-icon
    COMMENT "The pane's ${icon_name}" VERBATIM)
  list(APPEND icon_files ${pane_bundle}/${icon_name})
  list(APPEND icon_outputs ${icon})
endforeach()
add_custom_target(fernloop-pane-icons DEPENDS ${icon_outputs})

include(${CMAKE_SOURCE_DIR}/darwin/variants.cmake)
set(package_dir ${CMAKE_SOURCE_DIR}/package)
set(device_packages_dir ${CMAKE_BINARY_DIR}/linux/packages)
set(device_packages)
foreach(row ${FERNLOOP_IOS_VARIANTS})
  fernloop_variant_fields("${row}")
  set(phone_architecture ${architecture})
  if(variant STREQUAL "rootless")
    set(library FernLoopLinuxRootless)
    set(helper fernloop-root-rootless)
  else()
    set(library FernLoopLinux)
    set(helper fernloop-root)
  endif()
  set(architecture ${phone_architecture}-device-${host_architecture})
  set(deb ${device_packages_dir}/com.tolmaren.fernloop_${PROJECT_VERSION}_${architecture}.deb)
  string(TOUPPER ${variant} layout)
  set(FERNLOOP_DEVICE_PACKAGE_${layout} ${deb})
  set(FERNLOOP_DEVICE_ARCHITECTURE_${layout} ${architecture})
  set(recipe --dylib=$<TARGET_FILE:${library}> --helper=$<TARGET_FILE:${helper}> --root=${root} --architecture=${architecture} --firmware=${minimum}
             --arm64e-firmware=${arm64e_minimum} --cephei=${cephei})
  set(contents --pane=${CMAKE_SOURCE_DIR}/pane ${pane_files} --extra=${icon_dir} ${icon_files})
  add_custom_command(OUTPUT ${deb}
    COMMAND ${package_dir}/build-deb.sh --stage=${device_packages_dir}/${variant} --out=${deb} ${recipe}
            --version=${PROJECT_VERSION} ${contents}
    DEPENDS ${library} ${helper} ${package_dir}/build-deb.sh ${package_dir}/control.in ${package_dir}/preinst.in
            ${package_dir}/project.conf ${package_dir}/FernLoop.plist ${pane_sources} ${icon_outputs}
    COMMENT "Device ${variant}: packaging ${architecture}" VERBATIM)
  # Another build of the same package (build-package.sh STAGE OUT VERSION), for the tests that
  # install one over the other.
  string(REPLACE ";" " " recipe_line "${recipe} ${contents}")
  file(GENERATE OUTPUT ${device_packages_dir}/build-${variant}.sh CONTENT
    "#!/bin/sh\nexec ${package_dir}/build-deb.sh ${recipe_line} --stage=\"$1\" --out=\"$2\" --version=\"$3\"\n")
  list(APPEND device_packages ${deb})
endforeach()
add_custom_target(fernloop-device-packages ALL DEPENDS ${device_packages})
