#!/usr/bin/env bash
# make-repo.sh — a flat APT repository of the FernLoop packages, as package managers on the phone
# read one: the .deb files under debs/, Packages and Packages.xz (dpkg-scanpackages -m), a
# Release naming both architectures (apt-ftparchive), CydiaIcon.png, and the depictions the
# control files point to (depictions/com.tolmaren.fernloop/: index.html, sileo.json, icon.png
# and the screenshots).
#   make-repo.sh --out=DIR --version=VERSION --icon-tool=PROGRAM --pictures=DIR DEB...
set -euo pipefail
out= version= icon_tool= pictures=
debs=()
for arg in "$@"; do
  case "$arg" in
    --out=*) out=${arg#*=} ;;
    --version=*) version=${arg#*=} ;;
    --icon-tool=*) icon_tool=${arg#*=} ;;
    --pictures=*) pictures=${arg#*=} ;;
    --*) echo "$0: unknown option $arg" >&2; exit 2 ;;
    *) debs+=("$arg") ;;
  esac
done
for required in out version icon_tool pictures; do
  [ -n "${!required}" ] || { echo "$0: --${required/_/-}= is required" >&2; exit 2; }
done
[ ${#debs[@]} -gt 0 ] || { echo "$0: no packages" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=project.conf
. "$here/project.conf"
email=${contact#*<}
email=${email%>}

rm -rf "$out"
depictions="$out/depictions/com.tolmaren.fernloop"
mkdir -p "$out/debs" "$depictions/screenshots"
cp "${debs[@]}" "$out/debs/"
"$icon_tool" "$out/CydiaIcon.png" 120
"$icon_tool" "$depictions/icon.png" 120
for shot in menu settings-page path-finder add-to-fernloop; do
  cp "$pictures/$shot.png" "$depictions/screenshots/"
done
fill() {
  sed -e "s|@DEPICTIONS@|$repository/depictions/com.tolmaren.fernloop|g" -e "s|@VERSION@|$version|g" \
      -e "s|@HOMEPAGE@|$homepage|g" -e "s|@EMAIL@|$email|g" "$1"
}
fill "$here/sileo.json.in" > "$depictions/sileo.json"
fill "$here/index.html.in" > "$depictions/index.html"

release=$(mktemp)
cd "$out"
dpkg-scanpackages -m debs /dev/null > Packages 2>/dev/null
xz -9 -k -T1 Packages
apt-ftparchive -o APT::FTPArchive::Release::Origin=Tolmaren -o APT::FTPArchive::Release::Label=FernLoop \
  -o APT::FTPArchive::Release::Suite=stable -o APT::FTPArchive::Release::Codename=ios \
  -o "APT::FTPArchive::Release::Architectures=iphoneos-arm iphoneos-arm64" -o APT::FTPArchive::Release::Components=main \
  -o "APT::FTPArchive::Release::Description=FernLoop, quick actions on the Settings icon" \
  release . > "$release"
mv "$release" Release
# Every file readable by all, whatever the umask or mktemp made: apt's unprivileged download user
# reads the repository, and so does a web server that is not root.
chmod -R u+rwX,go+rX,go-w .
