#!/bin/sh
# The .debs of a Linux build (BUILD/packages, made by cpack_linux.sh)
# installed the way a user installs them, each time into a throw-away
# Debian 12 root made with mmdebstrap, never into this system:
# - what apt would install with the console and window packages on a system
#   that has nothing (apt-get -s against an empty status file);
# - the console package on a bare server: apt adds it alone, and the root
#   then holds no Qt or X library; systemid runs there, and Ansible finds
#   its System Ids through the packaged fact (in namespaces with a made-up
#   host name and network adapters); the licence tool runs there too;
# - the window package: its desktop entry starts the window (on an Xvfb
#   display of this run; the window is waited for, not slept on);
# - the library, -dev and Python packages: the examples the -dev package
#   installs build inside the root against the installed files only
#   (pkg-config, the vendors page's static command, the CMake package), say
#   that they found no licence, and agree with the installed systemid; the
#   Python module and the Pascal unit (compiled outside the root, where fpc
#   is, against the root's files) agree with it too; a virtual environment
#   installs the module from the package's wheel, offline.
# The base root is made once per run (the host's apt sources) and unpacked
# afresh for each test. Needs root (chroot, namespaces).
#
# Usage: installed.sh LINUX-BUILD-DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/checks.sh"
. "$here/../e2e/lib.sh"  # adapter and machine only; the counts are the harness's
if [ $# -ne 1 ]; then
  echo "usage: $0 LINUX-BUILD-DIR" >&2
  exit 64
fi
linux=$(realpath "$1")
load_packages "$linux" || test_skip_all "no Linux build at $linux"
deb_of() { echo "$linux/packages/$(package_of "$1")_${version}_$(deb_arch_of "$1").deb"; }
[ -f "$(deb_of console)" ] || test_skip_all "no .debs in $linux/packages (cpack_linux.sh makes them)"
work=$(mktemp -d "${TMPDIR:-/tmp}/installed.XXXXXX")
test_when_finished 'rm -rf "$work"'
# Shared with the roots, at the same path inside them.
shared=$work/shared
mkdir -p "$shared"
export DEBIAN_FRONTEND=noninteractive

# --- What apt would install on a system that has nothing (no root needed)

: >"$work/bare-status"
closure() {
  apt-get install -s -q --no-install-recommends -o Dir::State::status="$work/bare-status" "$1" 2>/dev/null |
    sed -n 's/^Inst \([^ ]*\) .*/\1/p' | sort
}
console_closure=$(closure "$(deb_of console)")
window_closure=$(closure "$(deb_of window)")
check "on a bare system apt installs the console package with the C library" "libc6 $(package_of console)" \
  "$(printf '%s\n' "$console_closure" | grep -x -E "libc6|$(package_of console)" | tr '\n' ' ' | sed 's/ $//')"
check_empty "on a bare system the console package brings no Qt or X library" \
  "$(printf '%s\n' "$console_closure" | grep -E "$gui_packages")"
check "on a bare system the window package brings Qt and X" "libqt6widgets6 libx11-6" \
  "$(printf '%s\n' "$window_closure" | grep -x -E 'libqt6widgets6|libx11-6' | tr '\n' ' ' | sed 's/ $//')"

test_skip_unless ROOT,MMDEBSTRAP,NETNS "the packages installed in throw-away roots" || test_done

# --- Throw-away roots

# The base: Debian 12's minimal root, with what the tests run in it (mount
# for the namespaces, Python and Ansible), and apt's package lists.
test_expect_success "mmdebstrap makes a Debian 12 root" '
  mmdebstrap --variant=minbase --include=mount,python3,ansible-core --skip=cleanup/apt/lists \
    bookworm "$work/base.tar"
' || test_done

# new_root NAME: a fresh copy of the base root; prints its folder.
new_root() {
  _r=$work/roots/$1
  mkdir -p "$_r"
  tar -C "$_r" -xf "$work/base.tar"
  cp /etc/resolv.conf "$_r/etc/resolv.conf"
  echo "$_r"
}

# in_root ROOT COMMAND...: COMMAND in ROOT, with /dev, /proc and /sys, the
# source tree and $shared at their own paths; in a mount namespace of its
# own, so that nothing stays mounted afterwards. The root is a mount of its
# own, as unshare(1) inside it (tests/e2e/lib.sh's machine) needs "/" to be.
in_root() {
  _r=$1
  shift
  unshare -m sh -c '
    r=$1 src=$2 shared=$3
    shift 3
    mount --bind "$r" "$r" && mount --rbind /dev "$r/dev" && mount -t proc proc "$r/proc" && mount --rbind /sys "$r/sys" &&
      mkdir -p "$r$src" "$r$shared" && mount --bind "$src" "$r$src" && mount -o remount,bind,ro "$r$src" &&
      mount --bind "$shared" "$r$shared" || exit 125
    exec chroot "$r" "$@"' sh "$_r" "$root" "$shared" "$@"
}

# packages_in ROOT: the packages installed in ROOT, one a line.
packages_in() { in_root "$1" dpkg-query -W -f '${Package}\n' | sort; }

# install_debs ROOT DEB...: apt installs the .debs (copied into the root)
# and what they need, as a user does.
install_debs() {
  _r=$1
  shift
  mkdir -p "$_r/tmp/debs"
  _names=""
  for _deb in "$@"; do
    cp "$_deb" "$_r/tmp/debs/"
    _names="$_names /tmp/debs/$(basename "$_deb")"
  done
  # shellcheck disable=SC2086
  in_root "$_r" apt-get install -y -q --no-install-recommends $_names
}

# --- The console package on a bare server

console_root=$(new_root console)
packages_in "$console_root" >"$work/console-before"
test_expect_success "apt installs the console package in a bare root" '
  install_debs "$console_root" "$(deb_of console)"
'
packages_in "$console_root" >"$work/console-after"
added=$(comm -13 "$work/console-before" "$work/console-after")
check "the console package installs alone" "$(package_of console)" "$added"
check_empty "installing the console package added no Qt or X library" "$(printf '%s\n' "$added" | grep -E "$gui_packages")"
# (libxxhash0, of the base system, is a hash library, not X's.)
check_empty "the root with the console package holds no Qt or X library" \
  "$(grep -E "$gui_packages" "$work/console-after" | grep -v -x libxxhash0)"
check "installed systemid runs" "$version" "$(in_root "$console_root" /usr/bin/systemid --version 2>&1)"

# Ansible collects the System Id through the installed fact, on a made-up
# machine (host name and adapters), inside the root.
net=$shared/net
adapter "$net" lo 1 00:00:00:00:00:00 no
adapter "$net" enp1s0 2 00:1a:2b:3c:4d:5e yes
adapter "$net" wlp2s0 3 aa:bb:cc:dd:ee:ff yes
mkdir -p "$console_root/etc/ansible/facts.d"
cp "$console_root/usr/share/doc/$(package_of console)/examples/systemid.fact" "$console_root/etc/ansible/facts.d/"
# on_machine ROOT COMMAND: COMMAND (a shell line) inside ROOT, on host
# srv1.corp.example with the adapters of $net.
on_machine() {
  in_root "$1" sh -c '. "$1/tests/e2e/lib.sh"; machine srv1.corp.example "$2" sh -c "$3"' sh "$root" "$net" "$2"
}
listed=$(on_machine "$console_root" '/usr/bin/systemid --list')
check "systemid --list in the root lists the made-up adapters" 3 "$(printf '%s\n' "$listed" | grep -c .)"
collected=$(on_machine "$console_root" 'ANSIBLE_NOCOLOR=1 ansible localhost -c local -i localhost, -m setup \
    -a "filter=ansible_local" 2>/dev/null' |
  sed '1s/^localhost | SUCCESS => //' | "$python" -c '
import json, sys
fact = json.load(sys.stdin)["ansible_facts"]["ansible_local"]["systemid"]
for entry in fact["entries"]:
  print("%d\t%s\t%s" % (entry["index"], entry["address"], entry["system_id"]))' 2>&1)
check "Ansible's ansible_local.systemid has the System Ids of systemid --list" "$listed" "$collected"

test_expect_success "apt installs the licence tool package beside it" '
  install_debs "$console_root" "$(deb_of licence_tools)"
'
check "installed systemid-licence runs" "$version" "$(in_root "$console_root" /usr/bin/systemid-licence --version 2>&1)"
rm -rf "$console_root"

# --- The window package: the desktop entry starts the window

if test_skip_unless XVFB,xwininfo "the desktop entry starts the window"; then
  window_root=$(new_root window)
  test_expect_success "apt installs the window package in a bare root" '
    install_debs "$window_root" "$(deb_of window)"
  '
  exec_line=$(sed -n 's/^Exec=//p' "$window_root/usr/share/applications/getlicense.desktop")
  # An X display chosen by Xvfb, and the window of the desktop entry's
  # command on it; waited for (20 s at most), not slept on.
  Xvfb -displayfd 3 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb=$!
  test_when_finished 'kill "$xvfb" 2>/dev/null'
  tries=0
  while [ ! -s "$work/display" ] && [ "$tries" -lt 100 ]; do tries=$((tries + 1)); sleep 0.1; done
  display=:$(head -n 1 "$work/display")
  # shellcheck disable=SC2086
  in_root "$window_root" env DISPLAY="$display" $exec_line >"$work/getlicense.log" 2>&1 &
  window=$!
  caption="Quorvane - Software License"
  tries=0
  mapped=no
  while [ "$tries" -lt 200 ] && kill -0 "$window" 2>/dev/null; do
    if xwininfo -display "$display" -root -tree 2>/dev/null | grep -q -F "\"$caption\""; then mapped=yes; break; fi
    tries=$((tries + 1))
    sleep 0.1
  done
  check "the desktop entry ($exec_line) starts the window" yes "$mapped"
  [ "$mapped" = yes ] || sed 's/^/  /' "$work/getlicense.log"
  kill "$window" 2>/dev/null
  wait "$window" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  rm -rf "$window_root"
fi

# --- The library, installed, as a vendor's program uses it

# The -dev package with the library, the compiler and the tools its
# examples are built with, and the Python package; the examples built
# inside the root with nothing from the build tree: a program of the System
# Id functions (tests/ids_driver.c) run on made-up machines against the
# installed systemid (tests/e2e/library_e2e.sh), and the licensed examples
# built again with a key of the test's own and checked in made-up machines
# (tests/e2e/examples_e2e.sh).
dev_root=$(new_root dev)
# (No libssl-dev: the library carries its signature check inside, and
# nothing of it, shared or static, needs libcrypto.)
test_expect_success "apt installs the library, -dev and Python packages with a compiler" '
  install_debs "$dev_root" "$(deb_of console)" "$(deb_of library)" "$(deb_of dev)" "$(deb_of python)" &&
    in_root "$dev_root" apt-get install -y -q --no-install-recommends gcc g++ libc6-dev cmake ninja-build \
      pkgconf python3-pytest python3-venv openssl
'
check "the library packages install" "install ok installed install ok installed" \
  "$(in_root "$dev_root" dpkg-query -W -f '${Status} ' "$(package_of library)" "$(package_of dev)" 2>&1 | sed 's/ $//')"
check "pkg-config knows systemid $version" "$version" "$(in_root "$dev_root" pkg-config --modversion systemid 2>&1)"
# The examples as the -dev package installs them (a copy, as a vendor
# starts from them), not the tree's.
examples=$shared/examples
mkdir -p "$examples"
check "the -dev package holds the C, C++ and Python examples" "c cpp python" \
  "$(ls "$dev_root/usr/share/systemid/examples" 2>&1 | tr '\n' ' ' | sed 's/ $//')"
cp -R "$dev_root/usr/share/systemid/examples/." "$examples/"
cp "$root/tests/ids_driver.c" "$examples/"
# in_dev COMMAND: a shell line in the -dev root, in the examples' folder.
in_dev() { in_root "$dev_root" sh -c 'cd "$1" && eval "$2"' sh "$examples" "$1"; }
test_expect_success "the C example builds with pkg-config" '
  in_dev "cc -o c-shared c/licence_check.c \$(pkg-config --cflags --libs systemid)"
'
# The vendors page's static link command, as typed.
static_command=$(sed -n 's/^ *\(cc app\.c .*--static.*\)$/\1/p' "$root/docs/vendors.md")
cp "$examples/c/licence_check.c" "$examples/app.c"
cp "$examples/c/vendor_key.h" "$examples/"
check "the vendors page gives a static link command" yes "$([ -n "$static_command" ] && echo yes)"
test_expect_success "the C example builds with the vendors page's static command" '
  in_dev "$static_command && mv a.out c-static"
'
test_expect_success "the System Id program builds with pkg-config and with the vendors page's static command" '
  in_dev "cc -o ids-shared ids_driver.c \$(pkg-config --cflags --libs systemid)" &&
    in_dev "cp ids_driver.c app.c && $static_command && mv a.out ids-static"
'
# A C-only CMake project with the imported static target.
mkdir -p "$examples/c-cmake"
cp "$examples/c/licence_check.c" "$examples/c/vendor_key.h" "$examples/ids_driver.c" "$examples/c-cmake/"
printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(StaticCheck LANGUAGES C)' \
  'find_package(SystemId 1 CONFIG REQUIRED)' 'add_executable(licence_check licence_check.c)' \
  'target_link_libraries(licence_check PRIVATE SystemId::systemid_static)' \
  'add_executable(ids_driver ids_driver.c)' \
  'target_link_libraries(ids_driver PRIVATE SystemId::systemid_static)' >"$examples/c-cmake/CMakeLists.txt"
test_expect_success "a C-only CMake project links SystemId::systemid_static" '
  in_dev "cmake -S c-cmake -B c-cmake-build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build c-cmake-build"
'
for program in licence_check ids_driver; do
  check_empty "the C-only CMake project's $program needs no libsystemid" \
    "$(in_dev "ldd c-cmake-build/$program 2>&1" | grep -e libsystemid -e 'No such file' -e 'not a dynamic')"
done
check_empty "pkg-config gives plain paths" "$(in_dev "pkg-config --cflags --libs systemid" | grep -F '..')"
# The C++ project where the package installs it (its key from ../c there).
test_expect_success "the C++ example builds with find_package(SystemId), where it is installed" '
  in_dev "cmake -S /usr/share/systemid/examples/cpp -B cpp-build -G Ninja -DCMAKE_BUILD_TYPE=Release && cmake --build cpp-build"
'
# ldd may name it through /lib, which is /usr/lib on a merged-/usr system.
installed_so=/usr/lib/$multiarch/$library_file
# uses_library EXAMPLE: the libsystemid EXAMPLE loads, as a real path.
uses_library() {
  in_dev "readlink -f \"\$(ldd $1 2>/dev/null | sed -n 's/.*$library_soname => \\([^ ]*\\).*/\\1/p')\""
}
check "the C example uses the installed shared library" "$installed_so" "$(uses_library c-shared)"
check_empty "the static example needs no libsystemid" "$(in_dev "ldd c-static 2>&1" | grep -e libsystemid -e 'No such file')"
check "the C++ example uses the installed shared library" "$installed_so" "$(uses_library cpp-build/licence_check)"
check "the System Id program uses the installed shared library" "$installed_so" "$(uses_library ids-shared)"
# As installed, with their placeholder key and no licence anywhere: the
# reason, the places looked in and exit status 1, from each.
# no_licence PROGRAM: the first line of its stderr, "|" and its exit status.
no_licence() {
  in_dev "env -u SYSTEMID_EXAMPLE_LICENCE HOME=/nonexistent XDG_CONFIG_HOME=/nonexistent $1 >/dev/null 2>no-licence.err; echo \$?" >"$work/status"
  printf '%s|%s' "$(head -n 1 "$examples/no-licence.err")" "$(cat "$work/status")"
}
for program in ./c-shared ./c-static ./cpp-build/licence_check "python3 python/licence_check.py"; do
  check "the installed example ($program) without a licence" "No licence file was found.|1" "$(no_licence "$program")"
done
for program in ids-shared ids-static c-cmake-build/ids_driver; do
  test_run_suite "$program agrees with the installed systemid" \
    in_root "$dev_root" sh "$root/tests/e2e/library_e2e.sh" /usr/bin/systemid "$examples/$program"
done
# The licensed examples, built by examples_e2e.sh as above (a copy of each,
# with the test's key), against the installed files alone.
test_run_suite "the C example with the installed shared library" \
  in_root "$dev_root" sh "$root/tests/e2e/examples_e2e.sh" /usr/bin/systemid "$examples/c" \
  'cc $EXAMPLE_DEFINES -o "$EXAMPLE_OUT/example" licence_check.c $(pkg-config --cflags --libs systemid)'
test_run_suite "the C example with the installed static library, by the vendors page's command" \
  in_root "$dev_root" sh "$root/tests/e2e/examples_e2e.sh" /usr/bin/systemid "$examples/c" \
  "cp licence_check.c app.c && $static_command \$EXAMPLE_DEFINES && mv a.out \"\$EXAMPLE_OUT/example\""
test_run_suite "the C++ example with find_package(SystemId)" \
  in_root "$dev_root" sh "$root/tests/e2e/examples_e2e.sh" /usr/bin/systemid "$examples/cpp" \
  'cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$EXAMPLE_DEFINES" && cmake --build build && cp build/licence_check "$EXAMPLE_OUT/example"'

# The Python module as installed, in the root; the Pascal unit of the -dev
# package compiled outside it (fpc is not in the root) against the root's
# unit, library and systemid.
check "python3 imports the installed module" \
  "/usr/lib/python3/dist-packages/systemid/__init__.py $version" \
  "$(in_root "$dev_root" sh -c 'cd / && python3 -c "import systemid; print(systemid.__file__, systemid.version())"' 2>&1)"
test_run_suite "the installed python binding agrees with the installed systemid" \
  in_root "$dev_root" sh "$root/tests/e2e/python_e2e.sh" --installed "$root/bindings/python" /usr/bin/systemid
# A virtual environment made after installing the package sees none of
# dist-packages: pip installs the module from the package's wheel, with no
# package index, and the environment's own copy loads the installed
# library and runs the installed example (no licence: the reason, status 1).
test_expect_success "a virtual environment installs systemid from /usr/share/python-wheels, offline" '
  in_root "$dev_root" sh -c "cd / && python3 -m venv /tmp/venv &&
    PIP_CONFIG_FILE=/dev/null /tmp/venv/bin/pip --no-input install -q --no-index --find-links /usr/share/python-wheels systemid"
'
check "the environment imports its own copy, version $version, with the installed library" \
  "True $version $installed_so" \
  "$(in_root "$dev_root" sh -c 'cd / && /tmp/venv/bin/python -I -c "import os, sys, systemid
print(systemid.__file__.startswith(sys.prefix + os.sep), systemid.version(),
      os.path.realpath(next(line.split()[-1] for line in open(\"/proc/self/maps\") if \"libsystemid\" in line)))"' 2>&1)"
check "the installed Python example in the environment without a licence" "No licence file was found.|1" \
  "$(no_licence "/tmp/venv/bin/python python/licence_check.py")"
if test_skip_unless fpc "the installed Pascal unit"; then
  test_run_suite "the installed pascal binding agrees with the installed systemid" \
    sh "$root/tests/e2e/pascal_e2e.sh" "$dev_root/usr/share/systemid/pascal" \
    "$dev_root/usr/lib/$multiarch/$library_soname" "$dev_root/usr/bin/systemid"
fi
rm -rf "$dev_root"
test_done
