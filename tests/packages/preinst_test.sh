#!/bin/sh
# preinst_test.sh — runs a package's preinst as the phone would, under each POSIX shell at hand,
# with stand-in sysctl and uname that answer as each kind of machine: arm64e ones are refused
# with the one sentence and a failing status, A8-A11 ones pass silently.
#   preinst_test.sh PACKAGE.deb|PREINST rootful|rootless
set -u
input=$1 layout=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case "$input" in
  *.deb) dpkg-deb --ctrl-tarfile "$input" | tar -xO ./preinst > "$work/preinst" || { echo "no preinst in $input"; exit 1; } ;;
  *) cp "$input" "$work/preinst" ;;
esac
sentence="FernLoop cannot work on this device: it serves only iPhones with A8 to A11 chips (iPhone 6 to iPhone X), and this one has an A12 chip or newer, whose apps never load it."
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

shell=/bin/sh
[ "$layout" = rootless ] && shell=/var/jb/bin/sh
[ "$(head -n 1 "$work/preinst")" = "#!$shell" ] || fail "the first line is $(head -n 1 "$work/preinst"), not #!$shell"

# One row a machine: what sysctl -n hw.cpusubtype answers (- no sysctl at all, ? it fails), what
# uname -m answers (- no uname), the action, and whether the preinst lets the package in.
cases='
0           iPhone7,2   install  yes   A8, iPhone 6: CPU_SUBTYPE_ARM64_ALL
1           iPhone10,6  install  yes   A11, iPhone X: CPU_SUBTYPE_ARM64_V8
2           iPhone11,2  install  no    A12, iPhone XS: CPU_SUBTYPE_ARM64E
2           iPhone10,3  install  no    the processor, not the model, decides
-2147483646 iPhone12,1  install  no    arm64e with the top capability bit set
2           iPhone15,2  upgrade  no    an upgrade is refused too
2           iPhone11,8  abort-upgrade yes  undoing a failed upgrade is never blocked
-           iPhone7,1   install  yes   no sysctl: A8, iPhone 6 Plus
-           iPhone8,4   install  yes   no sysctl: A9, iPhone SE
-           iPhone9,3   install  yes   no sysctl: A10, iPhone 7
-           iPhone10,6  install  yes   no sysctl: A11, iPhone X
-           iPhone11,8  install  no    no sysctl: A12, iPhone XR
-           iPhone14,7  install  no    no sysctl: A15, iPhone 14
?           iPhone12,1  install  no    sysctl fails: A13, iPhone 11
?           iPad7,5     install  yes   sysctl fails: A10, iPad (6th generation)
?           iPad8,1     install  no    sysctl fails: A12X, iPad Pro
?           iPod9,1     install  yes   sysctl fails: A10, iPod touch
-           -           install  yes   nothing to tell: let through
'
for sh in dash bash busybox; do
  command -v "$sh" >/dev/null 2>&1 || continue
  run=$(command -v "$sh")
  [ "$sh" = busybox ] && run="$run sh"
  [ "$sh" = bash ] && run="$run --posix"
  printf '%s\n' "$cases" | while read -r subtype model action admitted why; do
    [ -n "$subtype" ] || continue
    bin="$work/bin"
    rm -rf "$bin" && mkdir "$bin"
    case "$subtype" in
      -) ;;
      \?) printf '#!/bin/sh\necho "sysctl: unknown oid hw.cpusubtype" >&2\nexit 1\n' > "$bin/sysctl" ;;
      *) printf '#!/bin/sh\n[ "$*" = "-n hw.cpusubtype" ] || exit 1\necho %s\n' "$subtype" > "$bin/sysctl" ;;
    esac
    [ "$model" = - ] || printf '#!/bin/sh\n[ "$1" = -m ] || exit 1\necho %s\n' "$model" > "$bin/uname"
    chmod 0755 "$bin"/* 2>/dev/null
    PATH=$bin $run "$work/preinst" "$action" > "$work/out" 2> "$work/err"
    status=$?
    said=$(cat "$work/out" "$work/err")
    if [ "$admitted" = yes ]; then
      [ $status -eq 0 ] && [ -z "$said" ] || { echo "FAIL ($sh) $why: status $status, said: $said"; echo x >> "$work/failed"; }
    else
      [ $status -ne 0 ] && [ "$said" = "$sentence" ] || { echo "FAIL ($sh) $why: status $status, said: $said"; echo x >> "$work/failed"; }
    fi
  done
  echo "ran the table under $sh"
done
[ -f "$work/failed" ] && failures=$((failures + $(wc -l < "$work/failed")))
[ $failures -eq 0 ] && echo "OK: $input" || { echo "$failures failures"; exit 1; }
