#!/bin/sh
# The release packages (scripts/release.sh) of the last commit, built in two
# fresh clones: byte-identical .debs, .rpms (the library's too), the Python
# wheel (which installs offline into a fresh virtual environment) and .zips
# (x64 and x86); every ELF program and library passes hardening-check and
# was compiled with _FORTIFY_SOURCE; no build path anywhere; the checks of
# the build's packages (checks.sh) on them too. A clone holds what is
# committed only: commit before checking a change to the release build.
#
# Usage: release.sh
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/checks.sh"
[ $# -eq 0 ] || { echo "usage: $0" >&2; exit 64; }
work=$(mktemp -d "${TMPDIR:-/tmp}/release.XXXXXX")
test_when_finished 'rm -rf "$work"'

head=$(git -C "$root" rev-parse HEAD)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
  echo "note: uncommitted changes are not in the release packages checked below"
fi
epoch=$(git -C "$root" log -1 --format=%ct)
for clone in a b; do
  git clone -q "$root" "$work/$clone" && git -C "$work/$clone" checkout -q --detach "$head" &&
    # Clone b's files get a day before the last commit, as in a checkout
    # made before it; clone a's have the time of cloning.
    if [ "$clone" = b ]; then find "$work/b" -path "$work/b/.git" -prune -o -exec touch -h -d "@$((epoch - 86400))" {} +; fi &&
    (cd "$work/$clone" && sh scripts/release.sh --sales-email licences@quorvane.com linux windows windows-x86) >"$work/release-$clone.log" 2>&1
  status=$?
  check "release build in clone $clone" 0 "$status"
  [ "$status" -eq 0 ] || tail -n 30 "$work/release-$clone.log"
done
release_files() {
  (cd "$work/$1/build" && ls release-linux/packages/*.deb release-linux/packages/*.rpm release-linux/packages/*.whl \
    release-rpm-library/packages/*.rpm release-windows/packages/*.zip release-windows-x86/packages/*.zip 2>/dev/null)
}
release_linux=$work/a/build/release-linux
release_rpm_library=$work/a/build/release-rpm-library
load_packages "$release_linux" || test_done
check "both clones give the same release files" "$(release_files a)" "$(release_files b)"
# shellcheck disable=SC2086
check "release files: a .deb per package, an .rpm per program package, the Python wheel, the library's two .rpms, and two .zips for x64 and x86 each" \
  $(($(echo $components | wc -w) + $(echo $rpm_components | wc -w) + 1 + 2 + 4)) "$(release_files a | wc -l)"
for file in $(release_files a); do
  check "release $(basename "$file") is byte-identical from both clones" \
    "$(sha256sum <"$work/a/build/$file")" "$(sha256sum <"$work/b/build/$file" 2>&1)"
done

check_linux_packages "$release_linux/packages" release
release_wheel=$release_linux/packages/systemid-$version-py3-none-any.whl
check "the release's wheel is the one python3-systemid holds" same \
  "$(cmp -s "$release_wheel" "$work/unpacked/release/$(package_of python)/usr/share/python-wheels/systemid-$version-py3-none-any.whl" && echo same)"
check_wheel "$release_wheel" release "$work/unpacked/release/$(package_of library)/usr/lib/$multiarch/$library_file"
check_library_rpms "$release_rpm_library/packages" release
for build in release-windows release-windows-x86; do
  load_packages "$work/a/build/$build" || continue
  check_zip "$work/a/build/$build/packages/$programs_zip" "release-$windows_arch" "$programs_zip_files" "$windows_arch"
  check_zip "$work/a/build/$build/packages/$sdk_zip" "release-$windows_arch-sdk" "$(sdk_zip_files "$sdk_top")" "$windows_arch"
  check_sdk "release-$windows_arch-sdk" "release-$windows_arch" "$windows_arch" "$sdk_top"
done
load_packages "$release_linux"

# Every ELF file the release packages ship is hardened.
for package in "$release_linux"/packages/*.rpm "$release_rpm_library"/packages/*.rpm; do
  mkdir -p "$work/unpacked/rpm/$(basename "$package")"
  (cd "$work/unpacked/rpm/$(basename "$package")" && rpm2cpio "$package" | cpio -idm --quiet)
done
elves=$(find "$work/unpacked/release" "$work/unpacked/rpm" -type f | while read -r file; do
  case $(file -b "$file") in ELF*) echo "$file" ;; esac
done)
elf_files() { for component in "$@"; do files_of "$component"; done | grep -c -E '^/usr/bin/|\.so(\.[0-9]+)*$'; }
# shellcheck disable=SC2086
check "ELF files in the release packages: the programs and libraries, in the .debs and .rpms" \
  $(($(elf_files $components) + $(elf_files $rpm_components) + $(library_rpm_files library | grep -c '\.so\.'))) \
  "$(printf '%s\n' "$elves" | grep -c .)"
for elf in $elves; do
  name=${elf#"$work/unpacked/"}
  # Control flow integrity is not asked for: Debian 12's C start files
  # (Scrt1.o, crti.o) carry no CET marking, so no program linked on Debian
  # 12 has it. Fortify is checked from the compile commands below, since
  # hardening-check only sees fortified calls that remain at run time: these
  # programs' calls are all bounded at compile time.
  report=$(hardening-check --nocfprotection --nofortify "$elf" 2>&1)
  check "hardening-check passes $name" 0 "$?"
  for feature in "Position Independent Executable" "Stack protected" "Read-only relocations" "Immediate binding"; do
    answer=$(printf '%s\n' "$report" | sed -n "s/^ $feature: \(.*\)/\1/p")
    # A shared library is position-independent by nature; hardening-check
    # asks that of programs only.
    case $feature:$elf in
      "Position Independent Executable:"*.so.*) expected="no, regular shared library (ignored)" ;;
      *) expected=yes ;;
    esac
    check "$name: $feature" "$expected" "$answer"
  done
done
# Each object of the shipped programs and libraries was compiled with
# _FORTIFY_SOURCE and optimisation (without which it does nothing), none
# undone later on the line.
compiles=$( (ninja -C "$release_linux" -t commands systemid getlicense systemid-licence systemid_shared systemid_static
  ninja -C "$release_rpm_library" -t commands systemid_shared systemid_static) | grep -e ' -c ')
check "compile commands of the shipped programs found" yes "$([ -n "$compiles" ] && echo yes)"
check_empty "every object of the shipped programs and libraries has _FORTIFY_SOURCE" "$(printf '%s\n' "$compiles" | awk '{
  fortify = ""; level = ""
  for (i = 1; i <= NF; i++) {
    if ($i ~ /^-D_FORTIFY_SOURCE=/) fortify = $i
    if ($i == "-U_FORTIFY_SOURCE") fortify = ""
    if ($i ~ /^-O/) level = $i
  }
  if (fortify !~ /^-D_FORTIFY_SOURCE=[23]$/ || level == "" || level == "-O0") print $NF
}')"

# No build path: neither clone's folder in any release file or in what it
# holds (everything unpacked above).
check_empty "no build path in the release packages" \
  "$(grep -r -l -a -F -e "$work/a/" -e "$work/b/" "$release_linux/packages"/*.* \
    "$release_rpm_library/packages"/*.rpm "$work/a/build/release-windows/packages"/*.zip \
    "$work/a/build/release-windows-x86/packages"/*.zip "$work/unpacked" 2>/dev/null)"
test_done
