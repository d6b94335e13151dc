#!/bin/sh
# libsystemid.a as a vendor's program links it, from the -dev files installed
# into a staging folder of this test's own (nothing is installed on the
# machine):
# - only the functions systemid.map names are global in it, the same the
#   shared library exports; no debug information (when the build has any);
#   the signature check's cryptography (mbed TLS) is inside both, neither
#   imported nor exported;
# - a C-only CMake project linking SystemId::systemid_static, docs/vendors.md's
#   pkg-config --static command, and a C++ program built -O0 link it, run
#   without libsystemid.so and answer as the same programs linked with the
#   shared library do; on made-up machines (as root) the static C program
#   (tests/ids_driver.c) agrees with systemid (library_e2e.sh); the licensed
#   C example links in the same project and, with no licence, says so.
# Usage: static_library_e2e.sh BUILD-DIR SOURCE-DIR PARTS-ARCHIVE SHARED-IDS-DRIVER SYSTEMID
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/lib.sh"
build=$1 source=$2 parts=$3 shared_example=$4 systemid=$5
work=$(mktemp -d "${TMPDIR:-/tmp}/static-library.XXXXXX")
test_when_finished 'rm -rf "$work"'
export LC_ALL=C.UTF-8

stage=$work/stage
test_expect_success 'setup: the library and dev components install into a staging folder' - <<\EOF
for component in library dev; do
  { DESTDIR=$stage cmake --install "$build" --component "$component" >"$work/install.log" 2>&1
    check "the $component component installs" 0 "$?"; } || { cat "$work/install.log"; return 1; }
done &&
archive=$(find "$stage" -name libsystemid.a) &&
so=$(find "$stage" -name 'libsystemid.so.1.*') &&
test -n "$archive" && test -n "$so" &&
libdir=$(dirname "$archive")
EOF
if [ -n "${archive-}" ] && nm "$archive" | grep -q -w -e __asan_init -e __ubsan_handle_builtin_unreachable; then
  test_skip_all "a sanitizer build's library links only into programs built with the sanitizers"
fi

# --- What the library shows

test_expect_success 'libsystemid.a: one object, only the public functions global, no section groups' - <<\EOF
public=$(sed -n 's/^ *\(systemid_[a-z_]*\);.*/\1/p' "$source/libsystemid/systemid.map" | sort -u) &&
check "systemid.map names the functions" yes "$([ "$(printf '%s\n' "$public" | wc -l)" -ge 10 ] && echo yes)" &&
check "libsystemid.a: one object" systemid_static.o "$(ar t "$archive")" &&
check "libsystemid.a: only the public functions are global" "$public" \
  "$(nm -g --defined-only "$archive" | awk 'NF == 3 { print $3 }' | sort)" &&
check "libsystemid.a: the public functions are code" "$public" \
  "$(nm -g --defined-only "$archive" | awk '$2 == "T" { print $3 }' | sort)" &&
check_empty "libsystemid.a: no section groups left for a program to throw away" \
  "$(readelf -g "$archive" | grep COMDAT)" &&
if readelf -S "$parts" | grep -q '\.debug_'; then
  check_empty "libsystemid.a: no debug information (the build has some)" \
    "$(readelf -S "$archive" | grep -o '\.debug_[a-z_]*' | sort -u)"
fi
EOF

test_expect_success 'libsystemid.so exports the same functions, the licence check under two versions' - <<\EOF
check "libsystemid.so exports the same functions" "$public" \
  "$(nm -D --defined-only "$so" | awk '$2 == "T" { sub(/@.*/, "", $3); print $3 }' | sort -u)" &&
check "libsystemid.so: the licence check under the version of its flags, and under 1.1" \
  "systemid_licence_check@@SYSTEMID_1.2 systemid_licence_check@SYSTEMID_1.1" \
  "$(nm -D --defined-only "$so" | awk '$3 ~ /^systemid_licence_check@/ { print $3 }' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
EOF

# What it leaves to the program: the C++ runtime, and no cryptography: the
# signature check (mbed TLS) is inside, under local names, so that neither
# the program nor a preloaded library can stand in for it.
test_expect_success 'the libraries leave the C++ runtime to the program, and no cryptography' - <<\EOF
undefined=$(nm -u "$archive" | awk '{ print $2 }') &&
check "libsystemid.a needs the C++ runtime from the program" yes \
  "$(printf '%s\n' "$undefined" | grep -q '^__cxa_' && echo yes)" &&
crypto='^(EVP_|ECDSA_|ECDH_|EC_|BN_|ERR_|OPENSSL_|OSSL_|mbedtls_|psa_)' &&
check_empty "libsystemid.a needs no cryptography from the program" \
  "$(printf '%s\n' "$undefined" | grep -E "$crypto")" &&
check "libsystemid.a carries code of its own beyond the public functions" yes \
  "$([ "$(nm "$archive" | awk '$2 == "t"' | wc -l)" -gt 100 ] && echo yes)" &&
check_empty "libsystemid.a names nothing of its insides (the library's, mbed TLS's)" \
  "$(nm "$archive" | awk 'NF == 3 && $2 ~ /^[a-z]$/ && $3 !~ /^(L[0-9]+|\.L.*)$/ { print $3 }')" &&
check_empty "libsystemid.so imports and exports no cryptography" \
  "$(nm -D "$so" | awk '{ print $NF }' | sed 's/@.*//' | grep -E "$crypto")" &&
check_empty "libsystemid.so needs no cryptography library" \
  "$(readelf -d "$so" | grep NEEDED | grep -E -i 'crypto|ssl|mbed')"
EOF

# --- Programs linked with it

# not_shared LABEL PROGRAM: the program does not load libsystemid.so.
not_shared() {
  check "$1: built" yes "$([ -x "$2" ] && echo yes)" &&
  check_empty "$1: needs no libsystemid.so" "$(ldd "$2" 2>&1 | grep -e libsystemid -e 'not a dynamic')"
}

# A C-only CMake project.
test_expect_success 'a C-only CMake project links SystemId::systemid_static and answers as the shared program' - <<\EOF
expected=$("$shared_example" 2>&1; echo "exit $?") &&
mkdir -p "$work/c-cmake" &&
cp "$source/tests/ids_driver.c" "$source/examples/c/licence_check.c" "$source/examples/c/vendor_key.h" \
  "$work/c-cmake/" &&
cat >"$work/c-cmake/CMakeLists.txt" <<'CMAKE' &&
cmake_minimum_required(VERSION 3.16)
project(StaticLicenceCheck LANGUAGES C)
find_package(SystemId 1 CONFIG REQUIRED)
add_executable(ids_driver ids_driver.c)
target_link_libraries(ids_driver PRIVATE SystemId::systemid_static)
add_executable(licence_check licence_check.c)
target_link_libraries(licence_check PRIVATE SystemId::systemid_static)
CMAKE
{ (cmake -S "$work/c-cmake" -B "$work/c-cmake/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
     -DCMAKE_PREFIX_PATH="$stage/usr" && cmake --build "$work/c-cmake/build") >"$work/c-cmake.log" 2>&1
  check "C-only CMake project links SystemId::systemid_static" 0 "$?" ||
  { tail -n 20 "$work/c-cmake.log"; false; }; } &&
cmake_program=$work/c-cmake/build/ids_driver &&
not_shared "C-only CMake project" "$cmake_program" &&
check "C-only CMake project answers as the shared program" "$expected" "$("$cmake_program" 2>&1; echo "exit $?")"
EOF

# The licensed example, linked statically, where there is no licence (the
# harness's HOME and XDG_CONFIG_HOME hold none).
test_expect_success 'the statically linked licensed example, without a licence, says so' - <<\EOF
not_shared "the licensed example in the C-only CMake project" "$work/c-cmake/build/licence_check" &&
{ reason=$(env -u SYSTEMID_EXAMPLE_LICENCE "$work/c-cmake/build/licence_check" 2>&1 >/dev/null)
  status=$?; } &&
check "the statically linked licensed example without a licence" "No licence file was found.|1" \
  "$(printf '%s\n' "$reason" | head -n 1)|$status"
EOF

# The vendors page's static link command, as typed, with pkg-config reading the
# staged files (the sysroot puts the staging folder before their paths).
test_expect_success "the vendors page's pkg-config --static command links a program that answers as the shared one" - <<\EOF
readme_command=$(sed -n 's/^ *\(cc app\.c .*--static.*\)$/\1/p' "$source/docs/vendors.md") &&
check "the vendors page gives one static pkg-config command" 1 "$(printf '%s\n' "$readme_command" | grep -c .)" &&
cp "$source/tests/ids_driver.c" "$work/app.c" &&
{ (cd "$work" && export PKG_CONFIG_PATH="$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage" &&
    eval "$readme_command") >"$work/pkg-config.log" 2>&1
  check "the vendors page's pkg-config --static command links" 0 "$?" ||
  { cat "$work/pkg-config.log"; false; }; } &&
not_shared "pkg-config --static" "$work/a.out" &&
check "pkg-config --static program answers as the shared program" "$expected" "$("$work/a.out" 2>&1; echo "exit $?")"
EOF

# A C++ program with its own copies of the library's template functions,
# linked statically and with the shared library.
test_expect_success 'a C++ program built -O0 links libsystemid.a and answers as with the shared library' - <<\EOF
{ c++ -std=c++17 -O0 -I"$stage/usr/include" -o "$work/cxx-static" "$here/static_cxx_consumer.cpp" \
    "$archive" >"$work/cxx.log" 2>&1
  check "C++ program built -O0 links libsystemid.a" 0 "$?"; } &&
head -n 5 "$work/cxx.log" &&
c++ -std=c++17 -O0 -I"$stage/usr/include" -o "$work/cxx-shared" "$here/static_cxx_consumer.cpp" \
  "$so" -Wl,-rpath,"$libdir" >>"$work/cxx.log" 2>&1 &&
not_shared "C++ program" "$work/cxx-static" &&
cxx_expected=$("$work/cxx-shared" 2>&1; echo "exit $?") &&
check "C++ program lists entries" yes "$(printf '%s\n' "$cxx_expected" | grep -q '^Entry 0: .* found$' && echo yes)" &&
check "C++ program linked statically answers as linked with the shared library" "$cxx_expected" \
  "$("$work/cxx-static" 2>&1; echo "exit $?")"
EOF

# On made-up machines, against systemid (root only: namespaces).
if test_skip_unless NAMESPACES "static C program agrees with systemid on made-up machines"; then
  test_run_suite "static C program agrees with systemid on made-up machines" \
    sh "$here/library_e2e.sh" "$systemid" "$work/c-cmake/build/ids_driver"
fi
test_done
