#!/bin/sh
# Builds the packages and checks them, reading each one back.
#
# - The packages of the given builds (this working tree): one .deb and one
#   .rpm per package holding exactly its files; lintian and rpmlint report
#   nothing beyond the findings kept below; the console package depends on
#   the C and C++ runtime only, checked against what apt would install on a
#   bare system; the Ansible fact; the AppStream data. As root: the console
#   package installed alone brings no Qt or X library, Ansible finds the
#   System Id through the fact, and the window package's desktop entry
#   starts the window. The .zips, x64 and x86 alike: their programs are of
#   the .zip's machine type, import only system DLLs and carry version data,
#   ASLR (with relocations), DEP, no time stamp and no signature; the x64
#   ones high-entropy addresses too.
# - The release packages (scripts/release.sh) of the last commit, built in
#   two fresh clones: byte-identical .debs, .rpms and .zips; every ELF program
#   passes hardening-check and was compiled with _FORTIFY_SOURCE; no build
#   path anywhere; the checks above on them too. A clone holds what is
#   committed only: commit before checking a change to the release build.
# - A signed .zip (throw-away certificate and password), time-stamped by a
#   throw-away authority on 127.0.0.1 (tsa.sh): osslsigncode verifies each
#   program's signature and its time stamp, and the password shows up in no
#   command line, build output or build file.
#
# Usage: check_packages.sh LINUX-BUILD-DIR WINDOWS-BUILD-DIR [WINDOWS-X86-BUILD-DIR]
# (without the x86 build folder its .zips are checked in the release only)
# As root it also installs and removes the .debs and runs Ansible in
# namespaces of its own.
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib.sh"
. "$here/tsa.sh"
if [ $# -ne 2 ] && [ $# -ne 3 ]; then
  echo "usage: $0 LINUX-BUILD-DIR WINDOWS-BUILD-DIR [WINDOWS-X86-BUILD-DIR]" >&2
  exit 64
fi
linux=$(realpath "$1")
windows=$(realpath "$2")
windows_x86=""
[ $# -lt 3 ] || windows_x86=$(realpath "$3")
root=$(git -C "$here" rev-parse --show-toplevel)
version=$(sed -n 's/^project(SystemId VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
work=$(mktemp -d "${TMPDIR:-/tmp}/check-packages.XXXXXX")
trap 'tsa_stop; rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
python=/usr/bin/python3

# --- What each package holds

# Every component is a .deb; the .rpms hold the programs only (the library
# is installed in Debian's folder for it, see cmake/packaging.cmake). The
# Python module is a .deb only, as the library it loads.
components="console window licence_tools library dev python"
rpm_components="console window licence_tools"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

package_of() {
  case $1 in
    console) echo quorvane-systemid ;;
    window) echo quorvane-getlicense ;;
    licence_tools) echo quorvane-licence-tools ;;
    library) echo libsystemid1 ;;
    dev) echo libsystemid-dev ;;
    python) echo python3-systemid ;;
  esac
}

# deb_arch_of COMPONENT: the architecture of its .deb (the Python module is
# plain Python).
deb_arch_of() {
  case $1 in
    python) echo all ;;
    *) echo amd64 ;;
  esac
}

has_rpm() { case " $rpm_components " in *" $1 "*) return 0 ;; esac; return 1; }

# files_of COMPONENT: the regular files of its package, sorted.
files_of() {
  case $1 in
    console) cat <<EOF ;;
/usr/bin/systemid
/usr/share/doc/quorvane-systemid/changelog.gz
/usr/share/doc/quorvane-systemid/copyright
/usr/share/doc/quorvane-systemid/examples/systemid.fact
/usr/share/man/man1/systemid.1.gz
EOF
    window) cat <<EOF ;;
/usr/bin/getlicense
/usr/share/applications/getlicense.desktop
/usr/share/doc/quorvane-getlicense/changelog.gz
/usr/share/doc/quorvane-getlicense/copyright
/usr/share/icons/hicolor/16x16/apps/quorvane-getlicense.png
/usr/share/icons/hicolor/24x24/apps/quorvane-getlicense.png
/usr/share/icons/hicolor/256x256/apps/quorvane-getlicense.png
/usr/share/icons/hicolor/32x32/apps/quorvane-getlicense.png
/usr/share/icons/hicolor/48x48/apps/quorvane-getlicense.png
/usr/share/man/man1/getlicense.1.gz
/usr/share/metainfo/com.quorvane.getlicense.metainfo.xml
EOF
    licence_tools) cat <<EOF ;;
/usr/bin/systemid-licence
/usr/share/doc/quorvane-licence-tools/changelog.gz
/usr/share/doc/quorvane-licence-tools/copyright
/usr/share/man/man1/systemid-licence.1.gz
EOF
    library) cat <<EOF ;;
/usr/lib/$multiarch/libsystemid.so.1.0.0
/usr/share/doc/libsystemid1/changelog.gz
/usr/share/doc/libsystemid1/copyright
EOF
    dev) cat <<EOF ;;
/usr/include/systemid.h
/usr/lib/$multiarch/cmake/SystemId/SystemIdConfig.cmake
/usr/lib/$multiarch/cmake/SystemId/SystemIdConfigVersion.cmake
/usr/lib/$multiarch/cmake/SystemId/SystemIdTargets-release.cmake
/usr/lib/$multiarch/cmake/SystemId/SystemIdTargets.cmake
/usr/lib/$multiarch/libsystemid.a
/usr/lib/$multiarch/pkgconfig/systemid.pc
/usr/share/doc/libsystemid-dev/changelog.gz
/usr/share/doc/libsystemid-dev/copyright
/usr/share/systemid/pascal/SystemId.pas
/usr/share/systemid/pascal/licence_check.dpr
EOF
    python) cat <<EOF ;;
/usr/lib/python3/dist-packages/systemid/__init__.py
/usr/share/doc/python3-systemid/changelog.gz
/usr/share/doc/python3-systemid/copyright
EOF
  esac
}

# links_of COMPONENT: the symbolic links of its package and their targets.
links_of() {
  case $1 in
    library) echo "/usr/lib/$multiarch/libsystemid.so.1 -> libsystemid.so.1.0.0" ;;
    dev) echo "/usr/lib/$multiarch/libsystemid.so -> libsystemid.so.1" ;;
  esac
}

# What the library exports: the functions of systemid.h, and the version
# nodes that name them (1.1 added the reading and the licence functions).
library_functions="systemid_compose systemid_count systemid_find systemid_free systemid_licence_check systemid_licence_field systemid_licence_outcome_text systemid_read systemid_read_failure_text systemid_version"
library_symbols="SYSTEMID_1 SYSTEMID_1.1 $library_functions"

# The console package needs the C and C++ runtime and nothing else.
console_deb_depends="libc6 libgcc-s1 libstdc++6"
console_rpm_requires="libc.so.6 libgcc_s.so.1 libstdc++.so.6"
# The licence tool needs OpenSSL's libcrypto besides.
licence_tools_deb_depends="libc6 libgcc-s1 libssl3 libstdc++6"
licence_tools_rpm_requires="libc.so.6 libcrypto.so.3 libgcc_s.so.1 libstdc++.so.6"
# Packages and libraries of a graphical environment.
gui_packages='qt|x11|xcb|^libx|libgl|libegl|wayland|xkb|fontconfig|freetype|libdrm'

# lintian and rpmlint findings (errors and warnings) that are kept:
# "package tag" per line; "*" stands for every package. lintian has none to
# keep; its notes (I:) are not findings: binary-has-unneeded-section (CPack
# strips with plain strip), desktop-entry-lacks-keywords-entry, and
# hardening-no-fortify-functions (see the fortify check below).
lintian_kept="
libsystemid1 maintscript-calls-ldconfig"
rpmlint_kept="
* no-signature
* invalid-license
* no-manual-page-for-binary
* manpage-not-compressed
libsystemid-devel static-library-without-debuginfo
libsystemid-devel no-major-in-name
libsystemid1 missing-hash-section
libsystemid1 one-line-command-in-%post
libsystemid1 one-line-command-in-%postun"
# Why:
#  maintscript-calls-ldconfig: CPack writes an ldconfig call into postinst
#    and postrm of every package with a library under /usr/lib; the package's
#    ldconfig trigger (which lintian asks for) does the same, so it runs
#    twice, harmlessly.
#  no-signature: a published .rpm is signed with the vendor's key (rpmsign)
#    by whoever publishes it; a build holds no such key.
#  invalid-license: the programs are proprietary ("LicenseRef-Proprietary");
#    rpmlint knows the free licences only.
#  no-manual-page-for-binary, manpage-not-compressed: the manual pages are
#    there, compressed with gzip as on Debian and Fedora; rpmlint's stock
#    settings look for bzip2-compressed ones.
#  static-library-without-debuginfo: libsystemid.a leaves its debug
#    information out on purpose (it would name the library's insides).
#  no-major-in-name: Red Hat names a development package libNAME-devel,
#    without the major version (openSUSE's rules ask for it).
#  missing-hash-section: the library has the GNU hash section only, as Red
#    Hat's own libraries do; the SysV .hash is asked for by openSUSE's rules.
#  one-line-command-in-%post(un): CPack writes scriptlets as shell scripts;
#    "%post -p /sbin/ldconfig" cannot be written through it. Same effect.

lintian_findings() {
  TMPDIR=$work lintian "$1" 2>/dev/null | sed -n 's/^[EW]: \([^:]*\): \([^ ]*\).*/\1 \2/p' |
    awk -v kept="$lintian_kept" 'BEGIN { n = split(kept, l, "\n"); for (i = 1; i <= n; i++) k[l[i]] = 1 }
      !(($1 " " $2) in k) && !(("* " $2) in k)'
}

rpmlint_findings() {
  rpmlint "$@" 2>/dev/null | sed -n 's/^\([^ .]*\)\.[^ ]*: [EW]: \([^ ]*\).*/\1 \2/p' |
    awk -v kept="$rpmlint_kept" 'BEGIN { n = split(kept, l, "\n"); for (i = 1; i <= n; i++) k[l[i]] = 1 }
      !(($1 " " $2) in k) && !(("* " $2) in k)'
}

# words TEXT: TEXT's words, one line each, sorted and unique, on one line.
words() { printf '%s\n' "$1" | tr ' ,' '\n\n' | sed '/^$/d' | sort -u | tr '\n' ' ' | sed 's/ $//'; }

# check_static_library LABEL ARCHIVE: a shipped libsystemid.a has only the
# library's functions as global symbols and no debug information.
check_static_library() {
  expect "$1: libsystemid.a has only the library's functions global" "$library_functions" \
    "$(nm -g --defined-only "$2" 2>&1 | awk 'NF == 3 { print $3 } NF != 3 && !/^$/ && !/:$/ { print }' |
      sort | tr '\n' ' ' | sed 's/ $//')"
  expect "$1: libsystemid.a has no debug information" "" \
    "$(readelf -S "$2" 2>&1 | grep -o -e '\.debug_[a-z_]*' -e 'No such file' | sort -u)"
}

# --- .deb and .rpm packages

# check_linux_packages DIR WHAT: the .debs and .rpms in DIR.
check_linux_packages() {
  dir=$1 what=$2
  expected_debs="" expected_rpms=""
  for component in $components; do
    package=$(package_of "$component")
    expected_debs="$expected_debs ${package}_${version}_$(deb_arch_of "$component").deb"
    if has_rpm "$component"; then expected_rpms="$expected_rpms $package-$version-1.x86_64.rpm"; fi
  done
  expect "$what: one .deb per package" "$(words "$expected_debs")" "$(words "$(cd "$dir" && ls -- *.deb)")"
  expect "$what: one .rpm per package" "$(words "$expected_rpms")" "$(words "$(cd "$dir" && ls -- *.rpm)")"

  for component in $components; do
    package=$(package_of "$component")
    deb=$dir/${package}_${version}_$(deb_arch_of "$component").deb
    rpm=$dir/$package-$version-1.x86_64.rpm
    files=$(files_of "$component")
    [ -f "$deb" ] || continue

    # The .deb: name, files, lintian, Depends.
    expect "$what: $package.deb package name" "$package" "$(dpkg-deb -f "$deb" Package)"
    deb_files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^\./, "", $6); print $6 }' | sort)
    for file in $files; do
      expect "$what: $package.deb holds $file" "$file" "$(printf '%s\n' "$deb_files" | grep -x -F "$file")"
    done
    expect "$what: $package.deb holds nothing else" "$files" "$deb_files"
    expect "$what: $package.deb links" "$(links_of "$component")" \
      "$(dpkg-deb -c "$deb" | awk '$1 ~ /^l/ { sub(/^\./, "", $6); print $6, $7, $8 }' | sort)"
    expect "$what: lintian finds nothing new in $package.deb" "" "$(lintian_findings "$deb")"
    depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
    case $component in
      console)
        expect "$what: $package.deb depends on the C and C++ runtime only" "$console_deb_depends" "$(words "$depends")" ;;
      library | licence_tools)
        expect "$what: $package.deb depends on the C and C++ runtime and libcrypto only" \
          "$licence_tools_deb_depends" "$(words "$depends")" ;;
      window)
        expect "$what: $package.deb depends on Qt (dpkg-shlibdeps)" libqt6widgets6 \
          "$(printf '%s\n' "$depends" | grep -x libqt6widgets6)" ;;
      dev)
        expect "$what: $package.deb depends on the library of its version" \
          "$(package_of library) (= $version)" "$(dpkg-deb -f "$deb" Depends)" ;;
      python)
        expect "$what: $package.deb depends on the library of its version and Python 3" \
          "$(package_of library) (= $version), python3" "$(dpkg-deb -f "$deb" Depends)"
        expect "$what: $package.deb is for every architecture" all "$(dpkg-deb -f "$deb" Architecture)" ;;
    esac
    if [ "$component" = library ]; then
      control=$work/control/$what
      rm -rf "$control" && mkdir -p "$control"
      dpkg-deb -e "$deb" "$control"
      expect "$what: $package.deb shlibs" "libsystemid 1 $package (>= $version)" "$(cat "$control/shlibs" 2>&1)"
      expect "$what: $package.deb ldconfig trigger" "activate-noawait ldconfig" "$(cat "$control/triggers" 2>&1)"
      mkdir -p "$work/unpacked/lib-$what"
      dpkg-deb -x "$deb" "$work/unpacked/lib-$what"
      so=$work/unpacked/lib-$what/usr/lib/$multiarch/libsystemid.so.1.0.0
      expect "$what: the library's SONAME" libsystemid.so.1 \
        "$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
      expect "$what: the library exports its functions only" "$library_symbols" \
        "$(nm -D --defined-only "$so" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort | tr '\n' ' ' | sed 's/ $//')"
    fi
    mkdir -p "$work/unpacked/$what"
    dpkg-deb -x "$deb" "$work/unpacked/$what/$package"
    if [ "$component" = dev ]; then
      check_static_library "$what: $package.deb" "$work/unpacked/$what/$package/usr/lib/$multiarch/libsystemid.a"
    fi
    has_rpm "$component" || continue

    # The .rpm: the same name, summary and files; requires; rpmlint.
    expect "$what: $package.rpm package name" "$package" "$(rpm -qp --qf '%{NAME}' "$rpm" 2>/dev/null)"
    expect "$what: $package.rpm summary as in the .deb" "$(dpkg-deb -f "$deb" Description | head -n 1)" \
      "$(rpm -qip "$rpm" 2>/dev/null | sed -n 's/^Summary *: //p')"
    rpm_files=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null |
      awk '$1 ~ /^-/ { print $2 }' | sort)
    expect "$what: $package.rpm holds the .deb's files" "$files" "$rpm_files"
    rpm_files_listed=$(rpm -qlp "$rpm" 2>/dev/null)
    for file in $files; do
      expect "$what: rpm -qlp $package.rpm lists $file" "$file" "$(printf '%s\n' "$rpm_files_listed" | grep -x -F "$file")"
    done
    requires=$(rpm -qp --requires "$rpm" 2>/dev/null | sed 's/(.*//' | grep -v -E '^(rpmlib|rtld)$')
    if [ "$component" = console ]; then
      expect "$what: $package.rpm requires the C and C++ runtime only" "$console_rpm_requires" "$(words "$requires")"
    elif [ "$component" = licence_tools ]; then
      expect "$what: $package.rpm requires the C and C++ runtime and libcrypto only" \
        "$licence_tools_rpm_requires" "$(words "$requires")"
    else
      expect "$what: $package.rpm requires Qt" libQt6Widgets.so.6 \
        "$(printf '%s\n' "$requires" | grep -x -F libQt6Widgets.so.6 | sort -u)"
    fi
    expect "$what: rpmlint finds nothing new in $package.rpm" "" "$(rpmlint_findings "$rpm")"
  done
}

# --- The library's .rpms (Red Hat's folders)

# library_rpm_files COMPONENT: the regular files of its .rpm, sorted.
library_rpm_files() {
  case $1 in
    library) cat <<EOF ;;
/usr/lib64/libsystemid.so.1.0.0
/usr/share/doc/libsystemid1/changelog.gz
/usr/share/doc/libsystemid1/copyright
EOF
    dev) cat <<EOF ;;
/usr/include/systemid.h
/usr/lib64/cmake/SystemId/SystemIdConfig.cmake
/usr/lib64/cmake/SystemId/SystemIdConfigVersion.cmake
/usr/lib64/cmake/SystemId/SystemIdTargets-release.cmake
/usr/lib64/cmake/SystemId/SystemIdTargets.cmake
/usr/lib64/libsystemid.a
/usr/lib64/pkgconfig/systemid.pc
/usr/share/doc/libsystemid-devel/changelog.gz
/usr/share/doc/libsystemid-devel/copyright
/usr/share/systemid/pascal/SystemId.pas
/usr/share/systemid/pascal/licence_check.dpr
EOF
  esac
}

# check_library_rpms DIR WHAT: libsystemid1 and libsystemid-devel in DIR,
# read back with rpm -qlp, --provides, --requires and rpmlint.
check_library_rpms() {
  dir=$1 what=$2
  lib_rpm=$dir/libsystemid1-$version-1.x86_64.rpm
  devel_rpm=$dir/libsystemid-devel-$version-1.x86_64.rpm
  expect "$what: the library's two .rpms" "libsystemid-devel-$version-1.x86_64.rpm libsystemid1-$version-1.x86_64.rpm" \
    "$(words "$(cd "$dir" && ls -- *.rpm)")"
  for component in library dev; do
    case $component in library) rpm=$lib_rpm ;; dev) rpm=$devel_rpm ;; esac
    name=$(basename "$rpm")
    files=$(library_rpm_files "$component")
    expect "$what: $name holds its files" "$files" \
      "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null | awk '$1 ~ /^-/ { print $2 }' | sort)"
    listed=$(rpm -qlp "$rpm" 2>/dev/null)
    for file in $files; do
      expect "$what: rpm -qlp $name lists $file" "$file" "$(printf '%s\n' "$listed" | grep -x -F "$file")"
    done
    expect "$what: $name owns no folder of the system" "" \
      "$(printf '%s\n' "$listed" | grep -x -E '/usr(/lib64|/include|/share|/share/doc|/lib64/cmake|/lib64/pkgconfig)?')"
  done
  # Both at once: rpmlint looks for the library of the -devel package's link
  # among the packages it is given.
  expect "$what: rpmlint finds nothing new in the library's .rpms" "" "$(rpmlint_findings "$lib_rpm" "$devel_rpm")"
  expect "$what: libsystemid1.rpm's links" "/usr/lib64/libsystemid.so.1 -> libsystemid.so.1.0.0" \
    "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES} -> %{FILELINKTOS}\n]' "$lib_rpm" 2>/dev/null | awk '$1 ~ /^l/ { print $2, $3, $4 }')"
  expect "$what: libsystemid-devel.rpm's links" "/usr/lib64/libsystemid.so -> libsystemid.so.1" \
    "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES} -> %{FILELINKTOS}\n]' "$devel_rpm" 2>/dev/null | awk '$1 ~ /^l/ { print $2, $3, $4 }')"
  expect "$what: libsystemid1.rpm's library is executable, as Red Hat installs libraries" "-rwxr-xr-x" \
    "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$lib_rpm" 2>/dev/null | awk '$2 ~ /\.so\.1\.0\.0$/ { print $1 }')"
  # Provides: the SONAME and each version node of systemid.map.
  nodes=$(sed -n 's/^\(SYSTEMID_[0-9.]*\) {.*/\1/p' "$root/libsystemid/systemid.map")
  expected_provides=$( (echo "libsystemid.so.1()(64bit)"
    for node in $nodes; do echo "libsystemid.so.1($node)(64bit)"; done
    echo "libsystemid1 = $version-1") | sort)
  expect "$what: libsystemid1.rpm provides the SONAME and its version nodes" "$expected_provides" \
    "$(rpm -qp --provides "$lib_rpm" 2>/dev/null | grep -v '(x86-64)' | sort)"
  # (/bin/sh for the ldconfig scriptlets.)
  expect "$what: libsystemid1.rpm requires the C and C++ runtime and libcrypto only" \
    "/bin/sh libc.so.6 libcrypto.so.3 libgcc_s.so.1 libstdc++.so.6" \
    "$(words "$(rpm -qp --requires "$lib_rpm" 2>/dev/null | sed 's/(.*//; s/ .*//' | grep -v -E '^(rpmlib|rtld)$')")"
  expect "$what: libsystemid1.rpm runs ldconfig after installing and removing" "/sbin/ldconfig /sbin/ldconfig" \
    "$(rpm -qp --scripts "$lib_rpm" 2>/dev/null | grep -x '/sbin/ldconfig' | tr '\n' ' ' | sed 's/ $//')"
  expect "$what: libsystemid-devel.rpm requires the library of its version" "libsystemid.so.1()(64bit)
libsystemid1 = $version" "$(rpm -qp --requires "$devel_rpm" 2>/dev/null | grep '^libsystemid' | sort)"
  expect "$what: libsystemid-devel.rpm provides pkgconfig(systemid)" "pkgconfig(systemid) = $version" \
    "$(rpm -qp --provides "$devel_rpm" 2>/dev/null | grep '^pkgconfig(')"
  devel_unpacked=$work/unpacked/devel-rpm-$what
  rm -rf "$devel_unpacked" && mkdir -p "$devel_unpacked"
  (cd "$devel_unpacked" && rpm2cpio "$devel_rpm" | cpio -idm --quiet)
  expect "$what: systemid.pc in the .rpm names /usr/lib64 and /usr/include" "/usr/lib64 /usr/include" \
    "$(PKG_CONFIG_PATH=$devel_unpacked/usr/lib64/pkgconfig pkg-config --variable=libdir systemid 2>&1) $(PKG_CONFIG_PATH=$devel_unpacked/usr/lib64/pkgconfig pkg-config --variable=includedir systemid 2>&1)"
  expect "$what: the CMake package in the .rpm names lib64/libsystemid.a" yes \
    "$(grep -q '/lib64/libsystemid\.a' "$devel_unpacked/usr/lib64/cmake/SystemId/SystemIdTargets-release.cmake" && echo yes)"
  check_static_library "$what: libsystemid-devel.rpm" "$devel_unpacked/usr/lib64/libsystemid.a"
}

# --- The Ansible fact

sample='{"computer_name": "SRV1", "entries": [{"index": 0, "address": "", "system_id": "5352-5631-"}, {"index": 1, "address": "00:1A:2B:3C:4D:5E", "system_id": "001A-2B3C-4D5E-5352-5631"}]}'

# A systemid that answers --list --json as told by the files in $stub.
stub=$work/stub
mkdir -p "$stub/bin" "$stub/tools"
cat >"$stub/bin/systemid" <<EOF
#!/bin/sh
[ "\$*" = "--list --json" ] || exit 99
cat "$stub/out"
cat "$stub/err" >&2
exit \$(cat "$stub/status")
EOF
chmod +x "$stub/bin/systemid"
# Only the tools the fact uses, for a computer without systemid.
for tool in sh mktemp cat rm tr sed; do ln -s "$(command -v "$tool")" "$stub/tools/$tool"; done

# canonical JSON: the JSON on stdin with sorted keys, or "not JSON".
canonical() { "$python" -c 'import json, sys; print(json.dumps(json.load(sys.stdin), sort_keys=True))' 2>/dev/null || echo "not JSON"; }

ansible_local() {
  ANSIBLE_LOCAL_TEMP=$work/ansible ANSIBLE_REMOTE_TEMP=$work/ansible ANSIBLE_NOCOLOR=1 \
    ANSIBLE_PYTHON_INTERPRETER=$python ansible localhost -c local -i localhost, -m setup \
    -a "fact_path=$1 filter=ansible_local" 2>/dev/null | sed '1s/^localhost | SUCCESS => //' |
    "$python" -c 'import json, sys; print(json.dumps(json.load(sys.stdin)["ansible_facts"]["ansible_local"]["systemid"], sort_keys=True))' 2>/dev/null ||
    echo "no ansible_local.systemid"
}

check_fact() {
  fact=$1
  expect "the fact is executable" yes "$([ -x "$fact" ] && echo yes)"
  # systemid's exit status | its output | its error text (printf formats) |
  # the fact it gives
  while IFS='|' read -r status out err fact_json; do
    [ -n "$status" ] || continue
    echo "$status" >"$stub/status"
    printf "$out" >"$stub/out"
    printf "$err" >"$stub/err"
    actual=$(PATH="$stub/bin:$PATH" "$fact")
    expect "fact for systemid exiting $status ($(printf "$out$err" | head -n 1))" \
      "$(printf '%s' "$fact_json" | canonical)" "$(printf '%s' "$actual" | canonical)"
  done <<EOF
0|$sample\n||$sample
2||Error - No Network Adapters were detected in this system !!!\n|{"error": "Error - No Network Adapters were detected in this system !!!", "exit_status": 2}
2||a "quoted" back\\\\slash\ttab\nand a second line\n|{"error": "a \"quoted\" back\\\\slash tab and a second line", "exit_status": 2}
64||Usage: systemid [--list] [--adapter N]\n|{"error": "this systemid has no --json: Usage: systemid [--list] [--adapter N]", "exit_status": 64}
0|not JSON\n||{"error": "systemid --list --json printed no JSON object", "exit_status": 0}
EOF
  expect "fact without systemid" \
    "$(echo '{"error": "systemid is not installed", "exit_status": 127}' | canonical)" \
    "$(PATH="$stub/tools" "$fact" | canonical)"

  # Through Ansible: the fact's object becomes ansible_local.systemid.
  mkdir -p "$work/facts.d"
  cp "$fact" "$work/facts.d/systemid.fact"
  echo 0 >"$stub/status"
  printf '%s\n' "$sample" >"$stub/out"
  : >"$stub/err"
  expect "ansible_local.systemid is the fact's object" "$(printf '%s' "$sample" | canonical)" \
    "$(PATH="$stub/bin:$PATH" ansible_local "$work/facts.d")"
}

# --- The .zip

# pe_timestamp FILE: the TimeDateStamp of a PE file's header.
pe_timestamp() {
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tu4 -j$((pe + 8)) -N4 "$1" | tr -d ' '
}

programs_zip_files="GetLicense.exe README.txt systemid.exe"
# The SDK .zip of an architecture (x64 or x86) unpacks into a folder of its
# own, named as the .zip is.
sdk_top_of() { echo "quorvane-systemid-sdk-$version-windows-$1"; }
sdk_files_of() {
  for file in README.txt bin/systemid-licence.exe bin/systemid.dll examples/licence_check.c \
    include/systemid.h lib/libsystemid.a lib/libsystemid.dll.a lib/systemid.lib pascal/SystemId.pas \
    pascal/licence_check.dpr; do
    printf '%s/%s ' "$(sdk_top_of "$1")" "$file"
  done | sed 's/ $//'
}

# The MinGW-w64 tools' prefix for a Windows architecture (x64 or x86).
mingw_of() {
  case $1 in
    x64) echo x86_64-w64-mingw32 ;;
    x86) echo i686-w64-mingw32 ;;
  esac
}

# check_zip ZIP WHAT FILES ARCH: the .zip holds FILES; its programs and
# libraries are of ARCH's machine type (x64 or x86), import only system DLLs,
# carry version data, ASLR, DEP (and on x64 high-entropy addresses), no time
# stamp and no signature. Unpacked into $work/unpacked/WHAT.zip.
check_zip() {
  zip=$1 what=$2 zip_files=$3 arch=$4
  mingw=$(mingw_of "$arch")
  case $arch in
    x64) pe_format=pei-x86-64 dll_flags="DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT" ;;
    x86) pe_format=pei-i386 dll_flags="DYNAMIC_BASE NX_COMPAT" ;;
  esac
  unpacked=$work/unpacked/$what.zip
  mkdir -p "$unpacked"
  (cd "$unpacked" && cmake -E tar xf "$zip")
  expect "$what: zip holds" "$zip_files" \
    "$(cd "$unpacked" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')"
  system_dlls="ADVAPI32.dll bcrypt.dll COMCTL32.dll CRYPT32.dll GDI32.dll gdiplus.dll KERNEL32.dll msvcrt.dll ole32.dll OLEAUT32.dll SHELL32.dll SHLWAPI.dll USER32.dll"
  for binary in $(find "$unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort); do
    name=$(basename "$binary")
    headers=$("$mingw-objdump" -p "$binary")
    expect "$what: $name is $pe_format" "$pe_format" \
      "$(printf '%s\n' "$headers" | sed -n 's/.*file format \([^ ]*\)$/\1/p')"
    # DLL names are compared without case, as Windows does: the x86 import
    # library of comctl32 names it COMCTL32.DLL.
    for dll in $(printf '%s\n' "$headers" | sed -n 's/.*DLL Name: //p'); do
      case " $(echo "$system_dlls" | tr A-Z a-z) " in
        *" $(echo "$dll" | tr A-Z a-z) "*) passed=$((passed + 1)) ;;
        *) expect "$what: $name imports only system DLLs" "" "$dll" ;;
      esac
    done
    expect "$what: $name version data" "$version" \
      "$(strings -e l "$binary" | grep -A1 -x FileVersion | tail -n 1)"
    characteristics=$(printf '%s\n' "$headers" | sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p')
    for flag in $dll_flags; do
      expect "$what: $name has $flag" "$flag" "$(printf '%s\n' "$characteristics" | grep -o -w "$flag")"
    done
    expect "$what: $name has base relocations (.reloc)" .reloc \
      "$("$mingw-objdump" -h "$binary" | awk '$2 == ".reloc" && $3 !~ /^0+$/ { print $2 }')"
    expect "$what: $name relocations not stripped" "" \
      "$(printf '%s\n' "$headers" | sed -n '/^Characteristics/,/^$/p' | grep -i 'relocations stripped')"
    expect "$what: $name has no time stamp" 0 "$(pe_timestamp "$binary")"
    expect "$what: $name carries no signature" 00000000 \
      "$(printf '%s\n' "$headers" | awk '/Security Directory/ { print $4 }')"
  done
}

# check_sdk WHAT PROGRAMS-WHAT ARCH: the SDK unpacked by check_zip. Both
# import libraries name the library's functions (on x86 with the underscore
# C names get there); and (for the builds') the C example, built against the
# SDK alone with either import library, runs under Wine and answers as
# systemid.exe of the programs' .zip does.
check_sdk() {
  what=$1 programs=$work/unpacked/$2.zip arch=$3
  mingw=$(mingw_of "$arch")
  underscore=""
  [ "$arch" = x64 ] || underscore=_
  sdk=$work/unpacked/$what.zip/$(sdk_top_of "$arch")
  # Every function systemid.def exports.
  functions=$(sed -n 's/^ *\(systemid_[a-z_]*\)$/\1/p' "$root/libsystemid/systemid.def" | sort | tr '\n' ' ' | sed 's/ $//')
  for lib in libsystemid.dll.a systemid.lib; do
    expect "$what: lib/$lib names the exported functions" "$functions" \
      "$("$mingw-nm" "$sdk/lib/$lib" 2>/dev/null | awk -v u="$underscore" '$2 == "T" && substr($3, 1, length(u)) == u { print substr($3, length(u) + 1) }' |
        sort | tr '\n' ' ' | sed 's/ $//')"
  done
  expect "$what: systemid.dll exports the functions of systemid.def" "$functions" \
    "$("$mingw-objdump" -p "$sdk/bin/systemid.dll" | sed -n '/Name Pointer/,/^$/p' |
      sed -n 's/^.*\] \(systemid_[a-z_]*\)$/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')"
  expect "$what: lib/libsystemid.a defines the functions of systemid.def" "$functions" \
    "$("$mingw-nm" -g --defined-only "$sdk/lib/libsystemid.a" 2>/dev/null |
      awk -v u="$underscore" '$2 == "T" && $3 ~ ("^" u "systemid_") { print substr($3, length(u) + 1) }' |
      sort | tr '\n' ' ' | sed 's/ $//')"
  case $what in build*) ;; *) return 0 ;; esac

  consumer=$work/sdk-consumer
  rm -rf "$consumer" && mkdir -p "$consumer"
  cp "$sdk/bin/systemid.dll" "$consumer/"
  for lib in libsystemid.dll.a systemid.lib; do
    "$mingw-gcc-posix" -I"$sdk/include" -o "$consumer/check-$lib.exe" \
      "$sdk/examples/licence_check.c" "$sdk/lib/$lib" >"$consumer/$lib.log" 2>&1
    expect "$what: the SDK's C example links with lib/$lib" 0 "$?"
  done
  # The read-me's MinGW-on-Linux commands (with the DLL, then static), run
  # as typed in the SDK's folder.
  readme_commands=$(sed -n 's/^  MinGW-w64 on Linux: *//p' "$sdk/README.txt")
  expect "$what: the read-me gives a shared and a static MinGW command for Linux" 2 \
    "$(printf '%s\n' "$readme_commands" | grep -c "^$mingw-gcc .* -o app\\.exe\$")"
  printf '%s\n' "$readme_commands" >"$consumer/readme-commands"
  n=0
  while read -r command; do
    n=$((n + 1))
    rm -f "$sdk/app.exe" && cp "$sdk/examples/licence_check.c" "$sdk/app.c"
    (cd "$sdk" && eval "$command") >"$consumer/readme-$n.log" 2>&1
    expect "$what: the read-me's MinGW command $n builds as typed" 0 "$?"
    cp "$sdk/app.exe" "$consumer/readme-$n.exe" 2>/dev/null
    rm -f "$sdk/app.exe" "$sdk/app.c"
  done <"$consumer/readme-commands"
  static_imports=$("$mingw-objdump" -p "$consumer/readme-2.exe" 2>/dev/null | sed -n 's/.*DLL Name: //p')
  expect "$what: the statically linked example imports no systemid.dll and no C++ runtime" "" \
    "$(printf '%s\n' "$static_imports" | grep -i -e systemid -e libstdc -e libgcc -e winpthread)"
  expect "$what: the statically linked example imports system DLLs" yes \
    "$(printf '%s\n' "$static_imports" | grep -q -x -i kernel32.dll && echo yes)"
  mkdir -p "$consumer/alone"
  cp "$consumer/readme-2.exe" "$consumer/alone/static.exe" 2>/dev/null
  wine_run() { sh "$root/cmake/wine-run.sh" "$@" 2>/dev/null | tr -d '\r'; }
  one=$(wine_run "$programs/systemid.exe" --adapter 1)
  zero=$(wine_run "$programs/systemid.exe" --adapter 0)
  # With no physical adapter the example shows entry 0's Id and says so.
  [ "$one" != SystemIdInvalid ] || one="$zero (no physical network adapter: the computer name alone)"
  entry=$(wine_run "$programs/systemid.exe" --check "$zero")
  # The examples with either import library and the DLL beside them, the
  # read-me's with the DLL beside it, and the static one alone in a folder.
  for exe in check-libsystemid.dll.a.exe check-systemid.lib.exe readme-1.exe alone/static.exe; do
    expect "$what: the SDK's C example ($exe) under Wine: entry 1 as systemid.exe --adapter 1" \
      "System Id: $one" "$(wine_run "$consumer/$exe")"
    expect "$what: the SDK's C example ($exe) under Wine: checks entry 0 as systemid.exe --check" \
      "System Id: $one
Licensed: entry $entry gives this System Id" "$(wine_run "$consumer/$exe" "$zero")"
  done
}

# --- The library, installed, as a vendor's program uses it

# check_installed_library: the -dev package installed alone; the examples
# built against it (pkg-config, the static library, the CMake package) with
# nothing from the build tree, and run on made-up machines against the
# installed systemid (tests/e2e/library_e2e.sh).
check_installed_library() {
  dev_deb=$linux/packages/$(package_of dev)_${version}_amd64.deb
  library_deb=$linux/packages/$(package_of library)_${version}_amd64.deb
  apt-get install -y -q --no-install-recommends "$library_deb" "$dev_deb" >/dev/null 2>&1
  expect "the library packages install" "install ok installed install ok installed" \
    "$(dpkg-query -W -f '${Status} ' "$(package_of library)" "$(package_of dev)" 2>&1 | sed 's/ $//')"
  expect "pkg-config knows systemid $version" "$version" "$(pkg-config --modversion systemid 2>&1)"
  examples=$work/examples
  rm -rf "$examples" && mkdir -p "$examples"
  cp -R "$root/examples/." "$examples/"
  # shellcheck disable=SC2046
  cc -o "$examples/c-shared" "$examples/c/licence_check.c" $(pkg-config --cflags --libs systemid) \
    >"$examples/c-shared.log" 2>&1
  expect "the C example builds with pkg-config" 0 "$?"
  # The README's static link command, as typed.
  static_command=$(sed -n 's/^ *\(cc app\.c .*--static.*\)$/\1/p' "$root/README.md")
  cp "$examples/c/licence_check.c" "$examples/app.c"
  (cd "$examples" && eval "$static_command" && mv a.out c-static) >"$examples/c-static.log" 2>&1
  expect "the C example builds with the README's static command" 0 "$?"
  # A C-only CMake project with the imported static target.
  mkdir -p "$examples/c-cmake"
  cp "$examples/c/licence_check.c" "$examples/c-cmake/"
  printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(StaticCheck LANGUAGES C)' \
    'find_package(SystemId 1 CONFIG REQUIRED)' 'add_executable(licence_check licence_check.c)' \
    'target_link_libraries(licence_check PRIVATE SystemId::systemid_static)' >"$examples/c-cmake/CMakeLists.txt"
  (cmake -S "$examples/c-cmake" -B "$examples/c-cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$examples/c-cmake-build") >"$examples/c-cmake.log" 2>&1
  expect "a C-only CMake project links SystemId::systemid_static" 0 "$?"
  expect "the C-only CMake project needs no libsystemid" "" \
    "$(ldd "$examples/c-cmake-build/licence_check" 2>&1 | grep -e libsystemid -e 'No such file')"
  expect "pkg-config gives plain paths" "" "$(pkg-config --cflags --libs systemid | grep -F '..')"
  (cmake -S "$examples/cpp" -B "$examples/cpp-build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$examples/cpp-build") >"$examples/cpp.log" 2>&1
  expect "the C++ example builds with find_package(SystemId)" 0 "$?"
  # ldd may name it through /lib, which is /usr/lib on a merged-/usr system.
  installed_so=/usr/lib/$multiarch/libsystemid.so.1.0.0
  expect "the C example uses the installed shared library" "$installed_so" \
    "$(readlink -f "$(ldd "$examples/c-shared" 2>/dev/null | sed -n 's/.*libsystemid.so.1 => \([^ ]*\).*/\1/p')")"
  expect "the static example needs no libsystemid" "" "$(ldd "$examples/c-static" 2>/dev/null | grep libsystemid)"
  expect "the C++ example uses the installed shared library" "$installed_so" \
    "$(readlink -f "$(ldd "$examples/cpp-build/licence_check" 2>/dev/null | sed -n 's/.*libsystemid.so.1 => \([^ ]*\).*/\1/p')")"
  for example in c-shared c-static c-cmake-build/licence_check cpp-build/licence_check; do
    [ -x "$examples/$example" ] || continue
    report=$(sh "$root/tests/e2e/library_e2e.sh" /usr/bin/systemid "$examples/$example" 2>&1)
    expect "example $example agrees with the installed systemid" "0 failed" \
      "$(printf '%s\n' "$report" | tail -n 1 | sed 's/.*passed, //')"
    printf '%s\n' "$report" | grep -A2 '^FAIL' | head -n 12
  done

  # The Python module as installed, and the Pascal unit of the -dev package,
  # against the installed library and systemid.
  python_deb=$linux/packages/$(package_of python)_${version}_all.deb
  apt-get install -y -q --no-install-recommends "$python_deb" >/dev/null 2>&1
  expect "python3 imports the installed module" \
    "/usr/lib/python3/dist-packages/systemid/__init__.py $version" \
    "$(cd / && "$python" -c 'import systemid; print(systemid.__file__, systemid.version())' 2>&1)"
  for binding in "python --installed $root/bindings/python" \
    "pascal /usr/share/systemid/pascal /usr/lib/$multiarch/libsystemid.so.1"; do
    # shellcheck disable=SC2086
    set -- $binding
    report=$(sh "$root/tests/e2e/$1_e2e.sh" "$2" "$3" /usr/bin/systemid 2>&1)
    expect "the installed $1 binding agrees with the installed systemid" "0 failed" \
      "$(printf '%s\n' "$report" | tail -n 1 | sed 's/.*passed, //')"
    printf '%s\n' "$report" | grep -A2 '^FAIL' | head -n 12
  done
}

# --- The packages of the given builds

(cd "$linux" && rm -rf packages && cpack -G "DEB;RPM" >"$work/cpack-linux.log" 2>&1) ||
  { echo "FAIL cpack DEB and RPM"; cat "$work/cpack-linux.log"; exit 1; }
check_linux_packages "$linux/packages" build
# The library's .rpms: a build of their own with Red Hat's folders.
rpm_library=$root/build/rpm-library
(cd "$root" && cmake --preset rpm-library && cmake --build --preset rpm-library &&
  cd "$rpm_library" && rm -rf packages && cpack) >"$work/cpack-rpm-library.log" 2>&1 ||
  { echo "FAIL the library's .rpms"; tail -n 30 "$work/cpack-rpm-library.log"; exit 1; }
check_library_rpms "$rpm_library/packages" build
console_deb=$linux/packages/$(package_of console)_${version}_amd64.deb
window_deb=$linux/packages/$(package_of window)_${version}_amd64.deb
check_fact "$work/unpacked/build/quorvane-systemid/usr/share/doc/quorvane-systemid/examples/systemid.fact"

metainfo=$work/unpacked/build/quorvane-getlicense/usr/share/metainfo/com.quorvane.getlicense.metainfo.xml
expect "appstreamcli validate accepts the metainfo" "" \
  "$(appstreamcli validate --no-net "$metainfo" >"$work/appstream.log" 2>&1 || cat "$work/appstream.log")"
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
expect "the metainfo launches the packaged desktop entry" yes \
  "$([ -n "$launchable" ] && [ -f "$work/unpacked/build/quorvane-getlicense/usr/share/applications/$launchable" ] && echo yes)"

if [ "$(id -u)" -eq 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  all_packages=$(for component in $components; do package_of "$component"; done)
  # shellcheck disable=SC2086
  apt-get remove -y -q $all_packages >/dev/null 2>&1

  # What apt would install with each package on a system that has nothing.
  : >"$work/bare-status"
  closure() {
    apt-get install -s -q --no-install-recommends -o Dir::State::status="$work/bare-status" "$1" 2>/dev/null |
      sed -n 's/^Inst \([^ ]*\) .*/\1/p' | sort
  }
  console_closure=$(closure "$console_deb")
  window_closure=$(closure "$window_deb")
  expect "on a bare system apt installs the console package with the C library" "libc6 quorvane-systemid" \
    "$(printf '%s\n' "$console_closure" | grep -x -E 'libc6|quorvane-systemid' | tr '\n' ' ' | sed 's/ $//')"
  expect "on a bare system the console package brings no Qt or X library" "" \
    "$(printf '%s\n' "$console_closure" | grep -E "$gui_packages")"
  # The same look finds them for the window package.
  expect "on a bare system the window package brings Qt and X" "libqt6widgets6 libx11-6" \
    "$(printf '%s\n' "$window_closure" | grep -x -E 'libqt6widgets6|libx11-6' | tr '\n' ' ' | sed 's/ $//')"

  # The console package alone, on this system.
  dpkg-query -W -f '${Package}\n' | sort >"$work/before"
  apt-get install -y -q --no-install-recommends "$console_deb" >/dev/null 2>&1
  dpkg-query -W -f '${Package}\n' | sort >"$work/after"
  added=$(comm -13 "$work/before" "$work/after")
  expect "the console package installs alone" quorvane-systemid "$(printf '%s\n' "$added" | grep '^quorvane-')"
  expect "installing the console package added no Qt or X library" "" "$(printf '%s\n' "$added" | grep -E "$gui_packages")"
  expect "installed systemid runs" "$version" "$(/usr/bin/systemid --version 2>&1)"

  # Ansible collects the System Id through the installed fact.
  net=$work/net
  adapter "$net" lo 1 00:00:00:00:00:00 no
  adapter "$net" enp1s0 2 00:1a:2b:3c:4d:5e yes
  adapter "$net" wlp2s0 3 aa:bb:cc:dd:ee:ff yes
  rm -rf "$work/facts.d" && mkdir -p "$work/facts.d"
  cp /usr/share/doc/quorvane-systemid/examples/systemid.fact "$work/facts.d/"
  listed=$(machine srv1.corp.example "$net" /usr/bin/systemid --list)
  collected=$(machine srv1.corp.example "$net" sh -c '
    ANSIBLE_LOCAL_TEMP=$1/ansible ANSIBLE_REMOTE_TEMP=$1/ansible ANSIBLE_NOCOLOR=1 \
    ANSIBLE_PYTHON_INTERPRETER=$2 ansible localhost -c local -i localhost, -m setup \
      -a "fact_path=$1/facts.d filter=ansible_local" 2>/dev/null' sh "$work" "$python" |
    sed '1s/^localhost | SUCCESS => //' | "$python" -c '
import json, sys
fact = json.load(sys.stdin)["ansible_facts"]["ansible_local"]["systemid"]
for entry in fact["entries"]:
  print("%d\t%s\t%s" % (entry["index"], entry["address"], entry["system_id"]))' 2>&1)
  expect "Ansible's ansible_local.systemid has the System Ids of systemid --list" "$listed" "$collected"

  apt-get install -y -q --no-install-recommends "$window_deb" >/dev/null 2>&1
  exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/getlicense.desktop)
  QT_QPA_PLATFORM=offscreen $exec_line >/dev/null 2>&1 &
  pid=$!
  sleep 3
  if kill -0 "$pid" 2>/dev/null; then running=yes; kill "$pid"; else running=no; fi
  expect "the desktop entry starts the window" yes "$running"
  check_installed_library

  apt-get install -y -q --no-install-recommends "$linux/packages/$(package_of licence_tools)_${version}_amd64.deb" >/dev/null 2>&1
  expect "installed systemid-licence runs" "$version" "$(/usr/bin/systemid-licence --version 2>&1)"

  # shellcheck disable=SC2086
  apt-get remove -y -q $all_packages >/dev/null 2>&1
  expect "every package removed" "" \
    "$(ls /usr/bin/systemid /usr/bin/getlicense /usr/bin/systemid-licence /usr/include/systemid.h 2>/dev/null)"
else
  echo "not root: the .debs are not installed"
fi

# check_windows_build DIR ARCH WHAT: the .zips CPack makes in the build DIR
# of ARCH, unpacked as WHAT and WHAT-sdk. (Its variables have names of their
# own: the shell's are global, and check_zip sets "what".)
check_windows_build() {
  build_dir=$1 build_arch=$2 build_what=$3
  (cd "$build_dir" && rm -rf packages && cpack -G ZIP >"$work/cpack-$build_what.log" 2>&1) ||
    { echo "FAIL cpack ZIP ($build_arch)"; cat "$work/cpack-$build_what.log"; exit 1; }
  check_zip "$build_dir/packages/quorvane-systemid-$version-windows-$build_arch.zip" "$build_what" \
    "$programs_zip_files" "$build_arch"
  check_zip "$build_dir/packages/quorvane-systemid-sdk-$version-windows-$build_arch.zip" "$build_what-sdk" \
    "$(sdk_files_of "$build_arch")" "$build_arch"
  check_sdk "$build_what-sdk" "$build_what" "$build_arch"
}
check_windows_build "$windows" x64 build
if [ -n "$windows_x86" ]; then
  check_windows_build "$windows_x86" x86 build-x86
else
  echo "note: no x86 build folder given: its .zips are checked in the release only"
fi

# --- The release packages, from two clean clones of the last commit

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
    (cd "$work/$clone" && sh scripts/release.sh linux windows windows-x86) >"$work/release-$clone.log" 2>&1
  status=$?
  expect "release build in clone $clone" 0 "$status"
  [ "$status" -eq 0 ] || tail -n 30 "$work/release-$clone.log"
done
release_files() {
  (cd "$work/$1/build" && ls release-linux/packages/*.deb release-linux/packages/*.rpm \
    release-rpm-library/packages/*.rpm release-windows/packages/*.zip release-windows-x86/packages/*.zip 2>/dev/null)
}
expect "both clones give the same release files" "$(release_files a)" "$(release_files b)"
expect "release files: a .deb per package, an .rpm per program package, the library's two .rpms, and two .zips for x64 and x86 each" \
  $(($(echo $components | wc -w) + $(echo $rpm_components | wc -w) + 2 + 4)) "$(release_files a | wc -l)"
for file in $(release_files a); do
  expect "release $(basename "$file") is byte-identical from both clones" \
    "$(sha256sum <"$work/a/build/$file")" "$(sha256sum <"$work/b/build/$file" 2>&1)"
done

release_linux=$work/a/build/release-linux
check_linux_packages "$release_linux/packages" release
check_zip "$work/a/build/release-windows/packages/quorvane-systemid-$version-windows-x64.zip" release \
  "$programs_zip_files" x64
check_zip "$work/a/build/release-windows/packages/quorvane-systemid-sdk-$version-windows-x64.zip" \
  release-sdk "$(sdk_files_of x64)" x64
check_sdk release-sdk release x64
check_zip "$work/a/build/release-windows-x86/packages/quorvane-systemid-$version-windows-x86.zip" release-x86 \
  "$programs_zip_files" x86
check_zip "$work/a/build/release-windows-x86/packages/quorvane-systemid-sdk-$version-windows-x86.zip" \
  release-x86-sdk "$(sdk_files_of x86)" x86
check_sdk release-x86-sdk release-x86 x86
release_rpm_library=$work/a/build/release-rpm-library
check_library_rpms "$release_rpm_library/packages" release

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
expect "ELF files in the release packages: the programs and libraries, in the .debs and .rpms" \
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
  expect "hardening-check passes $name" 0 "$?"
  for feature in "Position Independent Executable" "Stack protected" "Read-only relocations" "Immediate binding"; do
    answer=$(printf '%s\n' "$report" | sed -n "s/^ $feature: \(.*\)/\1/p")
    # A shared library is position-independent by nature; hardening-check
    # asks that of programs only.
    case $feature:$elf in
      "Position Independent Executable:"*.so.*) expected="no, regular shared library (ignored)" ;;
      *) expected=yes ;;
    esac
    expect "$name: $feature" "$expected" "$answer"
  done
done
# Each object of the shipped programs was compiled with _FORTIFY_SOURCE and
# optimisation (without which it does nothing), none undone later on the line.
compiles=$( (ninja -C "$release_linux" -t commands systemid getlicense systemid-licence systemid_shared systemid_static
  ninja -C "$release_rpm_library" -t commands systemid_shared systemid_static) | grep -e ' -c ')
expect "compile commands of the shipped programs found" yes "$([ -n "$compiles" ] && echo yes)"
expect "every object of the shipped programs and library has _FORTIFY_SOURCE" "" "$(printf '%s\n' "$compiles" | awk '{
  fortify = ""; level = ""
  for (i = 1; i <= NF; i++) {
    if ($i ~ /^-D_FORTIFY_SOURCE=/) fortify = $i
    if ($i == "-U_FORTIFY_SOURCE") fortify = ""
    if ($i ~ /^-O/) level = $i
  }
  if (fortify !~ /^-D_FORTIFY_SOURCE=[23]$/ || level == "" || level == "-O0") print $NF
}')"

# No build path: neither clone's folder in any release file or in what it holds.
expect "no build path in the release packages" "" \
  "$(grep -r -l -a -F -e "$work/a/" -e "$work/b/" "$work/a/build/release-linux/packages"/*.* \
    "$release_rpm_library/packages"/*.rpm \
    "$work/a/build/release-windows/packages"/*.zip "$work/a/build/release-windows-x86/packages"/*.zip \
    "$work/unpacked/release" "$work/unpacked/release.zip" "$work/unpacked/release-sdk.zip" \
    "$work/unpacked/release-x86.zip" "$work/unpacked/release-x86-sdk.zip" \
    "$work/unpacked/rpm" 2>/dev/null)"

# --- A signed .zip

sign=$work/sign
mkdir -p "$sign/bin"
(umask 077 && od -An -tx1 -N24 /dev/urandom | tr -d ' \n' >"$sign/password" && echo >>"$sign/password")
openssl req -x509 -newkey rsa:2048 -noenc -keyout "$sign/key.pem" -out "$sign/cert.pem" -days 2 \
  -subj "/CN=Quorvane test signing" >/dev/null 2>&1
openssl pkcs12 -export -inkey "$sign/key.pem" -in "$sign/cert.pem" -out "$sign/cert.p12" \
  -passout "file:$sign/password" >/dev/null 2>&1
# An osslsigncode that writes down its command line before running.
cat >"$sign/bin/osslsigncode" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$sign/command-lines"
exec "$(command -v osslsigncode)" "\$@"
EOF
chmod +x "$sign/bin/osslsigncode"
# The time-stamp authority serves the four signatures (a few more queries
# at most, for the whole build's time at most), then stops.
tsa_make "$sign/tsa" && tsa_start "$sign/tsa" 10 3600
expect "time-stamp authority started" yes "$([ -n "$tsa_url" ] && echo yes)"
(cd "$work/b" && PATH="$sign/bin:$PATH" sh scripts/release.sh windows \
  -DSYSID_SIGN_PKCS12="$sign/cert.p12" -DSYSID_SIGN_PASSWORD_FILE="$sign/password" \
  -DSYSID_SIGN_TIMESTAMP_URL="$tsa_url") >"$sign/build.log" 2>&1
status=$?
tsa_stop
expect "signed release build" 0 "$status"
[ "$status" -eq 0 ] || tail -n 30 "$sign/build.log"
signed=$work/unpacked/signed
mkdir -p "$signed"
for zip in "$work"/b/build/release-windows/packages/*.zip; do
  (cd "$signed" && cmake -E tar xf "$zip")
done
expect "osslsigncode signed each program and the library" 4 "$(grep -c '^sign ' "$sign/command-lines" 2>/dev/null)"
expect "osslsigncode asked the time-stamp authority for each" 4 \
  "$(grep -c ' -ts http://127\.0\.0\.1:[0-9]*/ ' "$sign/command-lines" 2>/dev/null)"
expect "the authority answered a query for each" 4 "$(wc -l <"$sign/tsa/requests" 2>/dev/null)"
sdk_x64=$(sdk_top_of x64)
for name in GetLicense.exe systemid.exe "$sdk_x64/bin/systemid-licence.exe" "$sdk_x64/bin/systemid.dll"; do
  exe=$signed/$name
  verified=$(osslsigncode verify -CAfile "$sign/cert.pem" -TSA-CAfile "$sign/tsa/ca.pem" -in "$exe" 2>&1)
  expect "osslsigncode verify accepts the signed $name" 0 "$?"
  expect "signed $name: signature verification ok" "Signature verification: ok" \
    "$(printf '%s\n' "$verified" | grep -x 'Signature verification: ok')"
  expect "signed $name: time-stamped" 1 "$(printf '%s\n' "$verified" | grep -c '^[[:space:]]*Timestamp time: ')"
  expect "signed $name: the time stamp verifies" "Timestamp Server Signature verification: ok" \
    "$(printf '%s\n' "$verified" | grep -x 'Timestamp Server Signature verification: ok')"
  digest=$(printf '%s\n' "$verified" | sed -n 's/^Calculated message digest *: *\([0-9A-F]*\).*/\1/p')
  expect "signed $name: the signed digest is the file's" "$digest" \
    "$(printf '%s\n' "$verified" | sed -n 's/^Current message digest *: *\([0-9A-F]*\).*/\1/p')"
  # One changed byte of code and the signature no longer holds.
  cp "$exe" "$work/changed.exe"
  printf '\377' | dd of="$work/changed.exe" bs=1 seek=1100 conv=notrunc 2>/dev/null
  expect "signed $name with one byte changed fails verification" 1 \
    "$(osslsigncode verify -CAfile "$sign/cert.pem" -TSA-CAfile "$sign/tsa/ca.pem" -in "$work/changed.exe" >/dev/null 2>&1 && echo 0 || echo 1)"
  expect "unsigned release $name has no signature" 1 \
    "$(osslsigncode verify -in "$(ls "$work/unpacked/release.zip/$name" "$work/unpacked/release-sdk.zip/$name" 2>/dev/null)" 2>&1 | grep -c 'No signature found')"
done
expect "the password is on no osslsigncode command line" "" "$(grep -F -f "$sign/password" "$sign/command-lines")"
expect "the password is not in the build's output" "" "$(grep -F -f "$sign/password" "$sign/build.log")"
expect "the password is in no file of the build folder" "" \
  "$(grep -r -l -F -f "$sign/password" "$work/b/build/release-windows" 2>/dev/null)"
finish
