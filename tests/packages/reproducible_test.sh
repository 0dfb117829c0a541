#!/bin/sh
# reproducible_test.sh — the same sources make the same package, byte for byte: builds the fat
# dylib again from its objects into a fresh folder (each slice's ad-hoc signature included) and
# packages it twice into fresh stages under different umasks and clocks; all must equal the built
# files. A package made with another
# SOURCE_DATE_EPOCH must differ, or the comparison proves nothing.
#   reproducible_test.sh VARIANT_DIR PACKAGE.deb   (VARIANT_DIR: <build>/ios/rootful or rootless)
set -u
dir=$1 deb=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
same() {
  if cmp -s "$1" "$2"; then echo "same: $(sha256sum < "$1" | cut -c1-64)  $3"
  else echo "FAIL: $3 differ: $(sha256sum < "$1" | cut -c1-16) against $(sha256sum < "$2" | cut -c1-16)"; failures=$((failures + 1)); fi
}
# The dylib built again from its objects into a fresh folder: both slices linked, the arm64e one
# finished, the two joined.
sh "$dir/relink.sh" "$work/link" || { echo "FAIL: $dir/relink.sh"; exit 1; }
same "$dir/FernLoop.dylib" "$work/link/FernLoop.dylib" "dylib built again"
for slice in arm64e arm64; do
  same "$dir/$slice/FernLoop.dylib" "$work/link/$slice/FernLoop.dylib" "$slice slice built again"
done

epoch=$(dpkg-deb -c "$deb" | awk 'NR == 1 { print $4 " " $5 }')
# The date the built package was made with (its files' time, to the second): a commit since
# then gives the packaging script another date, not another recipe.
SOURCE_DATE_EPOCH=$(date -d "$(dpkg-deb --fsys-tarfile "$deb" | tar -tv --full-time | awk 'NR == 1 { print $4 " " $5 }')" +%s) ||
  { echo "FAIL: no date in $deb"; exit 1; }
export SOURCE_DATE_EPOCH
(umask 002 && sh "$dir/repackage.sh" "$work/stage1" "$work/one.deb") || { echo "FAIL: repackaging"; exit 1; }
sleep 1
(umask 077 && sh "$dir/repackage.sh" "$work/stage2" "$work/two.deb") || { echo "FAIL: repackaging"; exit 1; }
same "$work/one.deb" "$work/two.deb" "two fresh packagings"
same "$deb" "$work/one.deb" "the built package and a fresh packaging"
SOURCE_DATE_EPOCH=86400 sh "$dir/repackage.sh" "$work/stage3" "$work/other.deb" || { echo "FAIL: repackaging"; exit 1; }
if cmp -s "$work/one.deb" "$work/other.deb"; then
  echo "FAIL: a package of another date has the same bytes: the comparison cannot see a difference"
  failures=$((failures + 1))
fi
echo "member times: $epoch"
[ $failures -eq 0 ] && echo "OK: $deb" || exit 1
