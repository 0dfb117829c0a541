#!/bin/sh
# repo_test.sh — reads the flat repository the way a phone's package manager does, with Debian's
# own apt-get on a private configuration, state and cache (no root, no network): for each
# layout, a dpkg status of that jailbreak's base packages lets `apt-get install -s` resolve and
# simulate installing FernLoop for its architecture; taking one dependency away, or offering
# the other layout's Cephei, makes the simulation fail. Also: the files the control fields point
# to are in the repository, every file is readable by all, and `apt-get update` run as an
# unprivileged user (_apt, when this runs as root) takes the Release in (and does not for a copy
# whose Release only its owner can read).
#   repo_test.sh REPO_DIR PROJECT_CONF
set -u
repo=$(cd "$1" && pwd) conf=$2
. "$conf"
work=$(mktemp -d)
chmod 0755 "$work"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for f in Packages Packages.xz Release CydiaIcon.png; do [ -s "$repo/$f" ] || fail "no $f"; done
grep -qx 'Architectures: iphoneos-arm iphoneos-arm64' "$repo/Release" || fail "Release does not list both architectures"
[ "$(xz -dc "$repo/Packages.xz")" = "$(cat "$repo/Packages")" ] || fail "Packages.xz is not Packages"
[ "$(grep -c '^Package: com.tolmaren.fernloop$' "$repo/Packages")" -eq 2 ] || fail "Packages does not hold both packages"
# Icon, Depiction, SileoDepiction: addresses inside the repository, each a file in it.
for url in $(sed -n 's/^\(Icon\|Depiction\|SileoDepiction\): //p' "$repo/Packages" | sort -u); do
  case "$url" in
    "$repository"/*) [ -s "$repo/${url#"$repository"/}" ] || fail "$url is not in the repository" ;;
    *) fail "$url is outside $repository" ;;
  esac
done
for shot in $(sed -n 's|.*"url": "'"$repository"'/\([^"]*\)".*|\1|p' "$repo/depictions/com.tolmaren.fernloop/sileo.json"); do
  [ -s "$repo/$shot" ] || fail "the Sileo depiction shows $shot, which the repository lacks"
done

base() {  # Package Version Architecture [Provides]
  printf 'Package: %s\nStatus: install ok installed\nPriority: optional\nVersion: %s\nArchitecture: %s\nMaintainer: nobody <nobody@invalid>\nDescription: base package\n' "$1" "$2" "$3"
  [ -n "${4:-}" ] && printf 'Provides: %s\n' "$4"
  echo
}
# A phone's dpkg status: the jailbreak's base packages (the firmware package carries the iOS
# version, as the firmware script of Cydia and Zebra writes it).
phone() {  # ARCH IOS CEPHEI [package to leave out]
  for row in "firmware $2" "ws.hbang.common $3" "preferenceloader 2.2.6" "substrate" "dpkg 1.21.21"; do
    name=${row%% *}
    [ "$name" = "${4:-none}" ] && continue
    case "$row" in
      substrate) [ "${4:-none}" = mobilesubstrate ] || base ellekit 1.1.3 "$1" "mobilesubstrate (= 99)" ;;
      *) base "$name" "${row#* }" "$1" ;;
    esac
  done
}
apt() {  # ARCH STATUS apt-get arguments...
  arch=$1 status=$2
  shift 2
  state="$work/$arch"
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial" "$state/parts" "$state/prefs"
  echo "deb [trusted=yes] file:${source:-$repo} ./" > "$state/sources.list"
  cat > "$state/apt.conf" <<CONF
Dir::Etc::sourcelist "$state/sources.list";
Dir::Etc::sourceparts "$state/parts";
Dir::Etc::parts "$state/parts";
Dir::Etc::preferencesparts "$state/prefs";
Dir::State "$state";
Dir::State::lists "$state/lists";
Dir::State::status "$status";
Dir::Cache "$state/cache";
Dir::Log "$state";
APT::Architecture "$arch";
APT::Architectures { "$arch"; };
Acquire::Languages "none";
Debug::NoLocking "true";
CONF
  if [ "${unprivileged:-}" ] && [ "$(id -u)" -eq 0 ]; then
    chown -R _apt "$state"
    APT_CONFIG="$state/apt.conf" setpriv --reuid=_apt --regid=nogroup --clear-groups apt-get -q "$@"
  else
    APT_CONFIG="$state/apt.conf" apt-get -q "$@"
  fi
}

# Every file of the repository can be read by all.
unreadable=$(find "$repo" ! -perm -o=r | head -n 1)
[ -z "$unreadable" ] || fail "$unreadable cannot be read by all"
# An unprivileged apt-get takes the Release in: it is in its lists once the update is done.
release_taken() {  # REPO NAME
  rm -rf "$work/$2"
  base dpkg 1.21.21 iphoneos-arm64 > "$work/$2.status"
  chmod 0644 "$work/$2.status"
  source=$1 unprivileged=1 apt "$2" "$work/$2.status" update > "$work/$2.log" 2>&1 || return 1
  ls "$work/$2/lists/"*_Release > /dev/null 2>&1
}
if release_taken "$repo" unprivileged; then echo "ok: an unprivileged apt-get takes the Release in"
else fail "an unprivileged apt-get does not take the Release in: $(cat "$work/unprivileged.log")"; fi
cp -R "$repo" "$work/owner-only"
chmod 0600 "$work/owner-only/Release"
chown -R 0:0 "$work/owner-only" 2>/dev/null
if [ "$(id -u)" -eq 0 ] && release_taken "$work/owner-only" owner-only; then
  fail "a Release only its owner can read is taken in too, so the check above could not fail"
fi

expect() {  # WANT ARCH IOS CEPHEI LEAVE-OUT WHY
  want=$1 arch=$2
  phone "$2" "$3" "$4" "$5" > "$work/status"
  apt "$arch" "$work/status" update > "$work/update.log" 2>&1 || { fail "apt-get update for $arch: $(tail -n 3 "$work/update.log")"; return; }
  apt "$arch" "$work/status" install -s com.tolmaren.fernloop > "$work/out" 2>&1
  status=$?
  if [ "$want" = installs ]; then
    if [ $status -eq 0 ] && grep -q "^Inst com.tolmaren.fernloop (.* \[$arch\])" "$work/out" && grep -q "^Conf com.tolmaren.fernloop " "$work/out"; then
      echo "ok: $6: $(grep '^Inst ' "$work/out")"
    else
      fail "$6: $(cat "$work/out")"
    fi
  elif [ $status -ne 0 ] && grep -q "^ com.tolmaren.fernloop : Depends: " "$work/out"; then
    echo "ok: $6: $(grep 'Depends: ' "$work/out" | sed 's/^ *//')"
  else
    fail "$6 (status $status): $(cat "$work/out")"
  fi
}

#      want      architecture    iOS    Cephei  left out          why
expect installs  iphoneos-arm64  16.5   2.0.1   -                 "a rootless iOS 16 phone"
expect installs  iphoneos-arm    14.3   1.17.1  -                 "a rootful iOS 14 phone"
expect fails     iphoneos-arm64  16.5   2.0.1   preferenceloader  "rootless without PreferenceLoader"
expect fails     iphoneos-arm    14.3   1.17.1  mobilesubstrate   "rootful without a substrate"
expect fails     iphoneos-arm64  16.5   1.17.1  -                 "rootless with the rootful Cephei"
expect fails     iphoneos-arm    10.3   1.17.1  -                 "rootful on iOS 10"
[ $failures -eq 0 ] && echo "OK: $repo" || exit 1
