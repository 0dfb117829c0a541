#!/bin/sh
# preinst_test.sh — runs a package's preinst as the phone would, under each POSIX shell at hand,
# with stand-in sysctl, sw_vers and uname that answer as each kind of machine on each iOS: an A12
# or newer below the layout's arm64e minimum (iOS 14 rootful, 15 rootless) is refused with the
# one sentence and a failing status; every other phone passes silently.
#   preinst_test.sh PACKAGE.deb|PREINST rootful|rootless
# A failing row prints "should be admitted" or "should be refused".
set -u
input=$1 layout=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$input" in
  *.deb) dpkg-deb --ctrl-tarfile "$input" | tar -xO ./preinst > "$work/preinst" || { echo "no preinst in $input"; exit 1; } ;;
  *) cp "$input" "$work/preinst" ;;
esac
case "$layout" in
  rootful) shell=/bin/sh needs=14 ;;
  rootless) shell=/var/jb/bin/sh needs=15 ;;
  *) echo "no layout called $layout"; exit 2 ;;
esac
# refusal NEEDED RUNS: the one sentence a refused phone is told.
refusal() {
  echo "FernLoop cannot work on this device: with an A12 chip or newer (iPhone XS, XR and later) it needs iOS $1 or later, and this one runs iOS $2."
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

[ "$(head -n 1 "$work/preinst")" = "#!$shell" ] || fail "the first line is $(head -n 1 "$work/preinst"), not #!$shell"

# One row a machine. What it answers: sysctl -n hw.cpusubtype (- no sysctl at all, ? this name
# is unknown), uname -m, sysctl -n kern.osproductversion, sw_vers -productVersion and sysctl -n
# kern.osversion (- each: not answered, as an unknown name or a missing sw_vers). Then the action
# and the outcome for each layout: in (let in, silently) or the iOS the refusal names.
cases='
0           iPhone7,2   12.5.7     -      16H81      install  in    in    A8, iPhone 6 on iOS 12: CPU_SUBTYPE_ARM64_ALL
1           iPhone10,6  13.7       -      17H35      install  in    in    A11, iPhone X on iOS 13: CPU_SUBTYPE_ARM64_V8
1           iPhone10,3  16.7.8     -      20H343     install  in    in    A11, iPhone X on iOS 16
1           iPhone11,2  13.7       -      17H35      install  in    in    the processor, not the model, decides: A11
2           iPhone11,2  15.4       -      19E241     install  in    in    A12, iPhone XS on iOS 15: CPU_SUBTYPE_ARM64E
2           iPhone11,2  14.4       -      18D52      install  in    14.4  A12, iPhone XS on iOS 14
2           iPhone11,2  13.7       -      17H35      install  13.7  13.7  A12, iPhone XS on iOS 13
2           iPhone11,8  12.4       -      16G77      install  12.4  12.4  A12, iPhone XR on iOS 12
2           iPhone10,3  13.7       -      17H35      install  13.7  13.7  the processor, not the model, decides: A12
2           iPhone11,6  14.0       -      18A373     install  in    14.0  A12, iPhone XS Max on iOS 14.0 exactly
2           iPhone12,1  15.0       -      19A346     install  in    in    A13, iPhone 11 on iOS 15.0 exactly
2           iPhone13,2  14.10      -      18X99      install  in    14.10 A14 on 14.10: newer than 14.9, older than 15.0
-2147483646 iPhone12,1  13.5       -      17F75      install  13.5  13.5  arm64e with the top capability bit set
2           iPhone11,2  13.7       14.4   18D52      install  13.7  13.7  kern.osproductversion goes before sw_vers and the build
2           iPhone11,2  -          13.6   18D52      install  13.6  13.6  sw_vers alone: iOS 13.6
2           iPhone11,2  -          14.2   -          install  in    14.2  sw_vers alone: iOS 14.2
2           iPhone11,2  14.4b      14.4.1 -          install  in    14.4.1  an unusable kern.osproductversion: sw_vers
2           iPhone11,2  -          -      17H35      install  13    13    the build alone: 17 is iOS 13
2           iPhone11,2  -          -      18A373     install  in    14    the build alone: 18 is iOS 14
2           iPhone11,2  -          -      19A346     install  in    in    the build alone: 19 is iOS 15
2           iPhone11,2  -          -      ZZ         install  in    in    an A12 whose iOS nothing tells: let through
2           iPhone11,2  -          -      -          install  in    in    an A12 with no answer at all: let through
2           iPhone11,2  13.7       -      17H35      upgrade  13.7  13.7  an upgrade is refused as an install is
2           iPhone15,2  16.1       -      20B82      upgrade  in    in    an upgrade on iOS 16: A16, iPhone 14 Pro
2           iPhone11,8  13.7       -      17H35      abort-upgrade in in  undoing a failed upgrade is never blocked
-           iPhone7,1   -          12.5   -          install  in    in    no sysctl: A8, iPhone 6 Plus
-           iPhone8,4   -          -      -          install  in    in    no sysctl: A9, iPhone SE
-           iPhone10,6  -          13.3   -          install  in    in    no sysctl: A11, iPhone X
-           iPhone11,8  -          13.3   -          install  13.3  13.3  no sysctl: A12, iPhone XR
-           iPhone14,7  -          16.0   -          install  in    in    no sysctl: A15, iPhone 14
-           iPhone11,8  -          -      -          install  in    in    no sysctl, no sw_vers: A12 on an iOS nothing tells
?           iPhone12,1  13.3       -      17C54      install  13.3  13.3  hw.cpusubtype unknown: A13, iPhone 11
?           iPad7,5     12.4       -      16G77      install  in    in    hw.cpusubtype unknown: A10, iPad (6th generation)
?           iPad8,1     14.2       -      18B92      install  in    14.2  hw.cpusubtype unknown: A12X, iPad Pro
?           iPod9,1     13.3       -      17C54      install  in    in    hw.cpusubtype unknown: A10, iPod touch
-           -           -          -      -          install  in    in    nothing to tell: let through
'
# The stand-ins answer only what a phone's tools are asked, asked exactly so: sysctl -n NAME,
# uname -m, sw_vers -productVersion.
answer() {  # NAME VALUE: one arm of the stand-in sysctl
  if [ "$2" = - ]; then printf '  %s) echo "sysctl: unknown oid '"'"'%s'"'"'" >&2; exit 1 ;;\n' "$1" "$1"
  else printf "  %s) echo '%s' ;;\n" "$1" "$2"; fi
}
standins() {  # BIN SUBTYPE MODEL PRODUCT_VERSION SW_VERS OSVERSION
  rm -rf "$1" && mkdir "$1"
  if [ "$2" != - ]; then
    subtype=$2
    [ "$subtype" = '?' ] && subtype=-
    { printf '#!/bin/sh\n[ $# -eq 2 ] && [ "$1" = -n ] || exit 1\ncase "$2" in\n'
      answer hw.cpusubtype "$subtype"; answer kern.osproductversion "$4"; answer kern.osversion "$6"
      printf '  *) echo "sysctl: unknown oid '"'"'$2'"'"'" >&2; exit 1 ;;\nesac\n'; } > "$1/sysctl"
  fi
  [ "$3" = - ] || printf '#!/bin/sh\n[ "$*" = -m ] || exit 1\necho %s\n' "$3" > "$1/uname"
  [ "$5" = - ] || printf '#!/bin/sh\n[ "$*" = -productVersion ] || exit 1\necho %s\n' "$5" > "$1/sw_vers"
  chmod 0755 "$1"/* 2>/dev/null
}
# check SHELL WHY OUTCOME NEEDED PREINST ACTION: runs it on the stand-ins in $work/bin.
check() {
  PATH=$work/bin $run "$5" "$6" > "$work/out" 2> "$work/err"
  status=$?
  said=$(cat "$work/out" "$work/err")
  if [ "$3" = in ]; then
    [ $status -eq 0 ] && [ -z "$said" ] || { echo "FAIL ($1, $layout) $2: should be admitted; status $status, said: $said"; echo x >> "$work/failed"; }
  else
    expected=$(refusal "$4" "$3")
    [ $status -ne 0 ] && [ "$said" = "$expected" ] ||
      { echo "FAIL ($1, $layout) $2: should be refused with: $expected; status $status, said: $said"; echo x >> "$work/failed"; }
  fi
}

# The comparison, by the same preinst with its minimum made 14.9 on an iPhone XS: part by part,
# as numbers, never as text; a build tells the major version only, which is let through when it
# is the minimum's. The rows: kern.osproductversion, kern.osversion, the outcome.
sed 's/^minimum=.*/minimum=14.9/' "$work/preinst" > "$work/preinst-14.9"
grep -qx 'minimum=14.9' "$work/preinst-14.9" || fail "the preinst has no minimum= line to set to 14.9"
comparisons='
14.10    -       in
14.9     -       in
14.9.1   -       in
15       -       in
14.8.10  -       14.8.10
14       -       14
9.10     -       9.10
-        18A373  in
-        17H35   13
'
for sh in dash bash busybox; do
  command -v "$sh" >/dev/null 2>&1 || continue
  run=$(command -v "$sh")
  [ "$sh" = busybox ] && run="$run sh"
  [ "$sh" = bash ] && run="$run --posix"
  printf '%s\n' "$cases" | while read -r subtype model product sw osversion action rootful rootless why; do
    [ -n "$subtype" ] || continue
    standins "$work/bin" "$subtype" "$model" "$product" "$sw" "$osversion"
    outcome=$rootful
    [ "$layout" = rootless ] && outcome=$rootless
    check "$sh" "$why" "$outcome" "$needs" "$work/preinst" "$action"
  done
  printf '%s\n' "$comparisons" | while read -r product osversion outcome; do
    [ -n "$product" ] || continue
    standins "$work/bin" 2 iPhone11,2 "$product" - "$osversion"
    check "$sh" "iOS $product, build $osversion, against a minimum of 14.9" "$outcome" 14.9 "$work/preinst-14.9" install
  done
  echo "ran the table under $sh"
done
[ -f "$work/failed" ] && failures=$((failures + $(wc -l < "$work/failed")))
[ $failures -eq 0 ] && echo "OK: $input" || { echo "$failures failures"; exit 1; }
