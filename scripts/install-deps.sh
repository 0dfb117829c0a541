#!/usr/bin/env bash
# install-deps.sh — installs the Debian packages FernLoop builds and runs with, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libicu-dev libplist-dev libsystemd-dev dbus-daemon
          libgtest-dev libbenchmark-dev valgrind
          gobjc gobjc++ libgnustep-base-dev libblocksruntime-dev libxml2-dev  # the Objective-C runtime and Foundation of Linux
          libcairo2-dev libpango1.0-dev fonts-dejavu-core fonts-noto-color-emoji fonts-droid-fallback  # the device's screen
          clang-16 lld-16 llvm-16 libc++-16-dev dpkg-dev xz-utils apt-utils  # the iPhone build and its repository
          busybox  # one of the shells the packages' preinst is tried under, beside dash and bash
          bubblewrap  # the device runs a package's preinst confined to its root
          patch  # a scenario's transcript for a version is its difference from the reference
          qemu-user g++-aarch64-linux-gnu)  # the pointer-authentication seam's tests: aarch64 Linux under qemu -cpu max
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root, or: sudo apt-get install ${missing[*]})" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "${missing[@]}" || { apt-get update && apt-get install -y --no-install-recommends "${missing[@]}"; }
