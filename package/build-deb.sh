#!/usr/bin/env bash
# build-deb.sh — lays out one FernLoop package (dylib, filter plist, settings-pane files, the
# preinst that turns away an A12 or newer on an iOS too old for the arm64e slice) under its
# jailbreak root and builds the .deb: owned by root, directories, the dylib and the preinst 0755,
# the root helper usr/libexec/fernloop/fernloop-root 4755 (set-user-ID root), other files 0644.
#   build-deb.sh --stage=DIR --out=FILE.deb --dylib=FILE --helper=FILE --root=ROOT --architecture=ARCH
#                --firmware=VERSION --arm64e-firmware=VERSION --cephei=VERSION --version=VERSION
#                [--pane=DIR PANE_FILE...] [--extra=DIR EXTRA_FILE...]
# --firmware is the package's firmware dependency, --arm64e-firmware the first iOS whose dyld
# takes the dylib's arm64e slice (the preinst's minimum for an A12 or newer); both are versions
# of numbers and dots (14.0).
# ROOT is "" (rootful) or "/var/jb" (rootless); each PANE_FILE is a path relative to the pane
# folder and to the jailbreak root alike (Library/PreferenceLoader/Preferences/...); each
# EXTRA_FILE likewise, relative to the --extra folder (files made by the build, such as the
# pane's icons).
#
# The same inputs give the same bytes: every time stamp is SOURCE_DATE_EPOCH (from the
# environment, else the date of the last commit), owners are root, dpkg-deb writes the members
# in sorted order, and xz runs on one thread.
set -euo pipefail
stage= out= dylib= helper= root= arch= firmware= arm64e_firmware= cephei= version= pane= extra=
files=() extras=() list=files
for arg in "$@"; do
  case "$arg" in
    --stage=*) stage=${arg#*=} ;;
    --out=*) out=${arg#*=} ;;
    --dylib=*) dylib=${arg#*=} ;;
    --helper=*) helper=${arg#*=} ;;
    --root=*) root=${arg#*=} ;;
    --architecture=*) arch=${arg#*=} ;;
    --firmware=*) firmware=${arg#*=} ;;
    --arm64e-firmware=*) arm64e_firmware=${arg#*=} ;;
    --cephei=*) cephei=${arg#*=} ;;
    --version=*) version=${arg#*=} ;;
    --pane=*) pane=${arg#*=}; list=files ;;
    --extra=*) extra=${arg#*=}; list=extras ;;
    --*) echo "$0: unknown option $arg" >&2; exit 2 ;;
    *) if [ $list = files ]; then files+=("$arg"); else extras+=("$arg"); fi ;;
  esac
done
for required in stage out dylib helper arch firmware arm64e_firmware cephei version; do
  [ -n "${!required}" ] || { required=${required/arch/architecture}; echo "$0: --${required//_/-}= is required" >&2; exit 2; }
done
for v in "$firmware" "$arm64e_firmware"; do
  [[ $v =~ ^[0-9]+(\.[0-9]+)*$ ]] || { echo "$0: $v is not a version such as 14.0" >&2; exit 2; }
done
[ "$(printf '%s\n' "$firmware" "$arm64e_firmware" | sort -V | head -n 1)" = "$firmware" ] ||
  { echo "$0: --arm64e-firmware=$arm64e_firmware is below --firmware=$firmware" >&2; exit 2; }
[ ${#files[@]} -eq 0 ] || [ -n "$pane" ] || { echo "$0: pane files without --pane=" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=project.conf
. "$here/project.conf"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct 2>/dev/null) || {
    echo "$0: no SOURCE_DATE_EPOCH and no git history to take it from" >&2
    exit 1
  }
fi
export SOURCE_DATE_EPOCH

rm -rf "$stage"
umask 022
tweaks="$stage$root/Library/MobileSubstrate/DynamicLibraries"
install -d -m 0755 "$stage/DEBIAN" "$tweaks"
# The phone runs the preinst itself: its shell is the jailbreak's.
sed -e "s|@SHELL@|$root/bin/sh|" -e "s|@ARM64E_FIRMWARE@|$arm64e_firmware|" "$here/preinst.in" > "$stage/DEBIAN/preinst"
chmod 0755 "$stage/DEBIAN/preinst"
if grep -q '@[A-Z0-9_]*@' "$stage/DEBIAN/preinst"; then
  echo "$0: unfilled value in the preinst" >&2
  exit 1
fi
install -m 0755 "$dylib" "$tweaks/FernLoop.dylib"
install -m 0644 "$here/FernLoop.plist" "$tweaks/FernLoop.plist"
# SpringBoard runs as mobile; ldrestart and a userspace reboot need root, which this helper
# gives for its fixed table alone.
install -d -m 0755 "$stage$root/usr/libexec/fernloop"
install -m 4755 "$helper" "$stage$root/usr/libexec/fernloop/fernloop-root"

for file in "${files[@]}"; do
  install -d -m 0755 "$stage$root/$(dirname "$file")"
  install -m 0644 "$pane/$file" "$stage$root/$file"
done
for file in "${extras[@]}"; do
  install -d -m 0755 "$stage$root/$(dirname "$file")"
  install -m 0644 "$extra/$file" "$stage$root/$file"
done

# Every directory on the way down from the root (var/, var/jb/, Library/ ...) is 0755 too.
find "$stage" -type d -exec chmod 0755 {} +

# Installed-Size as dpkg-gencontrol counts it, in KiB, before the control file exists: each
# regular file its size rounded up to whole KiB, every other entry (the folders, the stage
# itself, DEBIAN/) one.
installed_size=$(find "$stage" -printf '%y %s\n' | awk '$1 == "f" { n += int(($2 + 1023) / 1024); next } { n += 1 } END { print n }')

# The phones the package serves, for the Description: A8-A11 ones from the firmware dependency
# on, A12 and newer ones from the arm64e slice's minimum on; a version as a person says it (15).
said() { local v=$1; while [[ $v == *.0 ]]; do v=${v%.0}; done; echo "$v"; }
if [ "$firmware" = "$arm64e_firmware" ]; then
  phones="For every iPhone on iOS $(said "$firmware") and later."
else
  phones="For iPhone 6 to iPhone X on iOS $(said "$firmware") and later, and iPhone XS, XR and later on iOS $(said "$arm64e_firmware") and later."
fi

depictions="$repository/depictions/com.tolmaren.fernloop"
sed -e '/^#/d' -e "s|@VERSION@|$version|" -e "s|@ARCHITECTURE@|$arch|" -e "s|@FIRMWARE@|$firmware|" \
  -e "s|@CEPHEI@|$cephei|" -e "s|@CONTACT@|$contact|" -e "s|@HOMEPAGE@|$homepage|" -e "s|@DEPICTIONS@|$depictions|" \
  -e "s|@INSTALLED_SIZE@|$installed_size|" -e "s|@PHONES@|$phones|" "$here/control.in" > "$stage/DEBIAN/control"
chmod 0644 "$stage/DEBIAN/control"
if grep -q '@[A-Z_]*@' "$stage/DEBIAN/control"; then
  echo "$0: unfilled value in the control file" >&2
  exit 1
fi

find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group --threads-max=1 -Zxz -b "$stage" "$out" >/dev/null
