#!/usr/bin/env bash
# build-deb.sh — lays out one FernLoop package (dylib, filter plist, settings-pane files) under
# its jailbreak root and builds the .deb: owned by root, directories and the dylib 0755, other
# files 0644.
#   build-deb.sh --stage=DIR --out=FILE.deb --dylib=FILE --root=ROOT --architecture=ARCH
#                --firmware=VERSION --version=VERSION [--pane=DIR PANE_FILE...]
# ROOT is "" (rootful) or "/var/jb" (rootless); each PANE_FILE is a path relative to the pane
# folder and to the jailbreak root alike (Library/PreferenceLoader/Preferences/...).
set -euo pipefail
stage= out= dylib= root= arch= firmware= version= pane=
files=()
for arg in "$@"; do
  case "$arg" in
    --stage=*) stage=${arg#*=} ;;
    --out=*) out=${arg#*=} ;;
    --dylib=*) dylib=${arg#*=} ;;
    --root=*) root=${arg#*=} ;;
    --architecture=*) arch=${arg#*=} ;;
    --firmware=*) firmware=${arg#*=} ;;
    --version=*) version=${arg#*=} ;;
    --pane=*) pane=${arg#*=} ;;
    --*) echo "$0: unknown option $arg" >&2; exit 2 ;;
    *) files+=("$arg") ;;
  esac
done
for required in stage out dylib arch firmware version; do
  [ -n "${!required}" ] || { echo "$0: --${required/arch/architecture}= is required" >&2; exit 2; }
done
[ ${#files[@]} -eq 0 ] || [ -n "$pane" ] || { echo "$0: pane files without --pane=" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$stage"
umask 022
tweaks="$stage$root/Library/MobileSubstrate/DynamicLibraries"
install -d -m 0755 "$stage/DEBIAN" "$tweaks"
sed -e '/^#/d' -e "s|@VERSION@|$version|" -e "s|@ARCHITECTURE@|$arch|" -e "s|@FIRMWARE@|$firmware|" \
  "$here/control.in" > "$stage/DEBIAN/control"
chmod 0644 "$stage/DEBIAN/control"
if grep -q '@[A-Z]*@' "$stage/DEBIAN/control"; then
  echo "$0: unfilled value in the control file" >&2
  exit 1
fi
install -m 0755 "$dylib" "$tweaks/FernLoop.dylib"
install -m 0644 "$here/FernLoop.plist" "$tweaks/FernLoop.plist"

for file in "${files[@]}"; do
  install -d -m 0755 "$stage$root/$(dirname "$file")"
  install -m 0644 "$pane/$file" "$stage$root/$file"
done

# Every directory on the way down from the root (var/, var/jb/, Library/ ...) is 0755 too.
find "$stage" -type d -exec chmod 0755 {} +
dpkg-deb --root-owner-group -Zxz -b "$stage" "$out" >/dev/null
