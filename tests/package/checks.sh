# The checks the package scripts share (sourced after harness.sh): what
# each package holds, and the checks of .debs and .rpms, of the library's
# .rpms, of the Ansible fact, and of the Windows .zips and SDK, run on the
# packages of a developer build and on the release packages alike.
#
# load_packages BUILD-DIR reads the build's packages.sh (written by
# cmake/package-data.cmake): the version, the packages' names, the library's
# file names. The scripts set here (their folder) before sourcing this
# and work (a temporary folder of their own) before calling its checks.

export LC_ALL=C.UTF-8
python=/usr/bin/python3
root=$(git -C "$here" rev-parse --show-toplevel)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null)

# load_packages BUILD-DIR: the facts of the build's packages; fails (with
# the reason) when the build has none.
load_packages() {
  if [ ! -f "$1/packages.sh" ]; then
    echo "no $1/packages.sh: not a configured build folder"
    return 1
  fi
  # shellcheck disable=SC1091
  . "$1/packages.sh"
}

package_of() { eval "echo \"\${package_of_$1}\""; }
rpm_package_of() { eval "echo \"\${rpm_package_of_$1}\""; }
# --- What each package holds

# Every component ($components) is a .deb; the .rpms of a Debian build hold
# the programs only ($rpm_components: the library is installed in Debian's
# folder for it, see cmake/packaging.cmake), and the library's .rpms come
# from a build of their own. The Python module is a .deb only, as the
# library it loads.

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
/usr/lib/systemd/system/systemid-licence.service
/usr/share/doc/quorvane-licence-tools/changelog.gz
/usr/share/doc/quorvane-licence-tools/copyright
/usr/share/man/man1/systemid-licence.1.gz
EOF
    library) cat <<EOF ;;
/usr/lib/$multiarch/$library_file
/usr/share/doc/libsystemid1/changelog.gz
/usr/share/doc/libsystemid1/copyright
EOF
    dev) cat <<EOF ;;
/usr/include/systemid.h
/usr/include/systemid.hpp
/usr/lib/$multiarch/cmake/SystemId/SystemIdConfig.cmake
/usr/lib/$multiarch/cmake/SystemId/SystemIdConfigVersion.cmake
/usr/lib/$multiarch/cmake/SystemId/SystemIdTargets-release.cmake
/usr/lib/$multiarch/cmake/SystemId/SystemIdTargets.cmake
/usr/lib/$multiarch/libsystemid.a
/usr/lib/$multiarch/pkgconfig/systemid.pc
/usr/share/doc/libsystemid-dev/changelog.gz
/usr/share/doc/libsystemid-dev/copyright
/usr/share/man/man3/systemid.3.gz
/usr/share/systemid/examples/c/licence_check.c
/usr/share/systemid/examples/c/vendor_key.h
/usr/share/systemid/examples/cpp/CMakeLists.txt
/usr/share/systemid/examples/cpp/main.cpp
/usr/share/systemid/examples/cpp/vendor_key.hpp
/usr/share/systemid/examples/python/licence_check.py
/usr/share/systemid/examples/python/vendor_key.py
/usr/share/systemid/pascal/SystemId.pas
/usr/share/systemid/pascal/licence_check.dpr
/usr/share/systemid/pascal/vendor_key.inc
EOF
    python) cat <<EOF ;;
/usr/lib/python3/dist-packages/systemid/__init__.py
/usr/share/doc/python3-systemid/changelog.gz
/usr/share/doc/python3-systemid/copyright
/usr/share/python-wheels/systemid-$version-py3-none-any.whl
EOF
  esac
}

# links_of COMPONENT: the symbolic links of its package and their targets.
links_of() {
  case $1 in
    library) echo "/usr/lib/$multiarch/$library_soname -> $library_file" ;;
    dev) echo "/usr/lib/$multiarch/$library_link -> $library_soname" ;;
  esac
}

# What the library exports: the functions systemid.map names, and its
# version nodes.
# A function listed under two nodes is exported under both versions.
public_functions=$(sed -n 's/^ *\(systemid_[a-z_]*\);.*/\1/p' "$root/libsystemid/systemid.map" | sort -u)
library_symbols=$(sed -n -e 's/^\(SYSTEMID_[0-9.]*\) {.*/\1/p' -e 's/^ *\(systemid_[a-z_]*\);.*/\1/p' \
  -e 's|^ */\* and \(systemid_[a-z_]*\), by an alias.*|\1|p' \
  "$root/libsystemid/systemid.map" | sort | tr '\n' ' ' | sed 's/ $//')

# The console package needs the C and C++ runtime and nothing else.
console_deb_depends="libc6 libgcc-s1 libstdc++6"
console_rpm_requires="libc.so.6 libgcc_s.so.1 libstdc++.so.6"
# The library carries its signature check inside (mbed TLS, linked
# statically), so it needs no cryptography library: the console package's
# runtime. The licence tool needs OpenSSL's libcrypto besides, for keys,
# libsqlite3 and libpq for its ledger (a file, or a team's PostgreSQL
# database), libmicrohttpd for its service and libcurl as the service's
# client.
library_deb_depends=$console_deb_depends
licence_tools_deb_depends="libc6 libcurl4 libgcc-s1 libmicrohttpd12 libpq5 libsqlite3-0 libssl3 libstdc++6"
licence_tools_rpm_requires="libc.so.6 libcrypto.so.3 libcurl.so.4 libgcc_s.so.1 libmicrohttpd.so.12 libpq.so.5 libsqlite3.so.0 libstdc++.so.6"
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
libsystemid-devel non-executable-script
libsystemid1 missing-hash-section
libsystemid1 one-line-command-in-%post
libsystemid1 one-line-command-in-%postun
quorvane-licence-tools only-non-binary-in-usr-lib"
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
#  non-executable-script: the Python example (examples/python), a file to
#    copy and run with python3, as the Pascal and C ones are files to copy;
#    executable, it would make the -devel package need Python.
#  no-major-in-name: Red Hat names a development package libNAME-devel,
#    without the major version (openSUSE's rules ask for it).
#  missing-hash-section: the library has the GNU hash section only, as Red
#    Hat's own libraries do; the SysV .hash is asked for by openSUSE's rules.
#  one-line-command-in-%post(un): CPack writes scriptlets as shell scripts;
#    "%post -p /sbin/ldconfig" cannot be written through it. Same effect.
#  only-non-binary-in-usr-lib: the service's systemd unit, in
#    /usr/lib/systemd/system where systemd looks for a package's units
#    (Fedora's rpmlint settings leave that folder out; the stock ones do not).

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
# public functions as global symbols and no debug information.
check_static_library() {
  check "$1: libsystemid.a has only the public functions global" "$public_functions" \
    "$(nm -g --defined-only "$2" 2>&1 | awk 'NF == 3 { print $3 } NF != 3 && !/^$/ && !/:$/ { print }' | sort)"
  check_empty "$1: libsystemid.a has no debug information" \
    "$(readelf -S "$2" 2>&1 | grep -o -e '\.debug_[a-z_]*' -e 'No such file' | sort -u)"
  check_empty "$1: libsystemid.a leaves no cryptography to the program" \
    "$(nm -u "$2" 2>&1 | awk '{ print $NF }' | grep -E '^(EVP_|ECDSA_|BN_|ERR_|OSSL_|mbedtls_)|No such file')"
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
  check "$what: one .deb per package" "$(words "$expected_debs")" "$(words "$(cd "$dir" && ls -- *.deb)")"
  check "$what: one .rpm per package" "$(words "$expected_rpms")" "$(words "$(cd "$dir" && ls -- *.rpm)")"

  for component in $components; do
    package=$(package_of "$component")
    deb=$dir/${package}_${version}_$(deb_arch_of "$component").deb
    rpm=$dir/$package-$version-1.x86_64.rpm
    files=$(files_of "$component")
    [ -f "$deb" ] || continue

    # The .deb: name, files, lintian, Depends.
    check "$what: $package.deb package name" "$package" "$(dpkg-deb -f "$deb" Package)"
    deb_files=$(dpkg-deb -c "$deb" | awk '$1 ~ /^-/ { sub(/^\./, "", $6); print $6 }' | sort)
    for file in $files; do
      check "$what: $package.deb holds $file" "$file" "$(printf '%s\n' "$deb_files" | grep -x -F "$file")"
    done
    check "$what: $package.deb holds nothing else" "$files" "$deb_files"
    links=$(links_of "$component")
    deb_links=$(dpkg-deb -c "$deb" | awk '$1 ~ /^l/ { sub(/^\./, "", $6); print $6, $7, $8 }' | sort)
    if [ -n "$links" ]; then
      check "$what: $package.deb links" "$links" "$deb_links"
    else
      check_empty "$what: $package.deb has no links" "$deb_links"
    fi
    check_empty "$what: lintian finds nothing new in $package.deb" "$(lintian_findings "$deb")"
    # The C interface's manual page, as man shows it from the -dev package.
    if [ "$component" = dev ] && command -v man >/dev/null 2>&1; then
      rm -rf "$dir/dev-root" && mkdir "$dir/dev-root" && dpkg-deb -x "$deb" "$dir/dev-root"
      check "$what: man 3 systemid shows the page from $package.deb" "SYSTEMID(3)" \
        "$(MANPAGER=cat MANWIDTH=80 man -M "$dir/dev-root/usr/share/man" 3 systemid 2>/dev/null |
          awk 'NF { print $1; exit }')"
      rm -rf "$dir/dev-root"
    fi
    depends=$(dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/[ (].*//')
    case $component in
      console)
        check "$what: $package.deb depends on the C and C++ runtime only" "$console_deb_depends" "$(words "$depends")" ;;
      library)
        check "$what: $package.deb depends on the C and C++ runtime only" \
          "$library_deb_depends" "$(words "$depends")" ;;
      licence_tools)
        check "$what: $package.deb depends on the C and C++ runtime, libcrypto, libcurl, libmicrohttpd, libpq and libsqlite3 only" \
          "$licence_tools_deb_depends" "$(words "$depends")" ;;
      window)
        check "$what: $package.deb depends on Qt (dpkg-shlibdeps)" libqt6widgets6 \
          "$(printf '%s\n' "$depends" | grep -x libqt6widgets6)" ;;
      dev)
        check "$what: $package.deb depends on the library of its version" \
          "$(package_of library) (= $version)" "$(dpkg-deb -f "$deb" Depends)" ;;
      python)
        check "$what: $package.deb depends on the library of its version and Python 3" \
          "$(package_of library) (= $version), python3" "$(dpkg-deb -f "$deb" Depends)"
        check "$what: $package.deb is for every architecture" all "$(dpkg-deb -f "$deb" Architecture)" ;;
    esac
    if [ "$component" = library ]; then
      control=$work/control/$what
      rm -rf "$control" && mkdir -p "$control"
      dpkg-deb -e "$deb" "$control"
      check "$what: $package.deb shlibs" "libsystemid 1 $package (>= $version)" "$(cat "$control/shlibs" 2>&1)"
      check "$what: $package.deb ldconfig trigger" "activate-noawait ldconfig" "$(cat "$control/triggers" 2>&1)"
      mkdir -p "$work/unpacked/lib-$what"
      dpkg-deb -x "$deb" "$work/unpacked/lib-$what"
      so=$work/unpacked/lib-$what/usr/lib/$multiarch/$library_file
      check "$what: the library's SONAME" "$library_soname" \
        "$(readelf -d "$so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')"
      check "$what: the library exports the functions of systemid.map only" "$library_symbols" \
        "$(nm -D --defined-only "$so" | awk '{ sub(/@.*/, "", $3); print $3 }' | sort | tr '\n' ' ' | sed 's/ $//')"
    fi
    mkdir -p "$work/unpacked/$what"
    dpkg-deb -x "$deb" "$work/unpacked/$what/$package"
    if [ "$component" = dev ]; then
      check_static_library "$what: $package.deb" "$work/unpacked/$what/$package/usr/lib/$multiarch/libsystemid.a"
    fi
    has_rpm "$component" || continue

    # The .rpm: the same name, summary and files; requires; rpmlint.
    check "$what: $package.rpm package name" "$package" "$(rpm -qp --qf '%{NAME}' "$rpm" 2>/dev/null)"
    check "$what: $package.rpm summary as in the .deb" "$(dpkg-deb -f "$deb" Description | head -n 1)" \
      "$(rpm -qip "$rpm" 2>/dev/null | sed -n 's/^Summary *: //p')"
    rpm_files=$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null |
      awk '$1 ~ /^-/ { print $2 }' | sort)
    check "$what: $package.rpm holds the .deb's files" "$files" "$rpm_files"
    rpm_files_listed=$(rpm -qlp "$rpm" 2>/dev/null)
    for file in $files; do
      check "$what: rpm -qlp $package.rpm lists $file" "$file" "$(printf '%s\n' "$rpm_files_listed" | grep -x -F "$file")"
    done
    # (The dynamic loader itself is named by some builds, for the
    # thread-local storage a library takes from it: the C runtime's part.)
    requires=$(rpm -qp --requires "$rpm" 2>/dev/null | sed 's/(.*//' |
      grep -v -E '^(rpmlib|rtld|ld-linux-[a-z0-9_-]+\.so\.[0-9]+)$')
    if [ "$component" = console ]; then
      check "$what: $package.rpm requires the C and C++ runtime only" "$console_rpm_requires" "$(words "$requires")"
    elif [ "$component" = licence_tools ]; then
      check "$what: $package.rpm requires the C and C++ runtime, libcrypto, libcurl, libmicrohttpd, libpq and libsqlite3 only" \
        "$licence_tools_rpm_requires" "$(words "$requires")"
    else
      check "$what: $package.rpm requires Qt" libQt6Widgets.so.6 \
        "$(printf '%s\n' "$requires" | grep -x -F libQt6Widgets.so.6 | sort -u)"
    fi
    check_empty "$what: rpmlint finds nothing new in $package.rpm" "$(rpmlint_findings "$rpm")"
  done
}

# --- The library's .rpms (Red Hat's folders)

# library_rpm_files COMPONENT: the regular files of its .rpm, sorted.
library_rpm_files() {
  case $1 in
    library) cat <<EOF ;;
/usr/lib64/$library_file
/usr/share/doc/libsystemid1/changelog.gz
/usr/share/doc/libsystemid1/copyright
EOF
    dev) cat <<EOF ;;
/usr/include/systemid.h
/usr/include/systemid.hpp
/usr/lib64/cmake/SystemId/SystemIdConfig.cmake
/usr/lib64/cmake/SystemId/SystemIdConfigVersion.cmake
/usr/lib64/cmake/SystemId/SystemIdTargets-release.cmake
/usr/lib64/cmake/SystemId/SystemIdTargets.cmake
/usr/lib64/libsystemid.a
/usr/lib64/pkgconfig/systemid.pc
/usr/share/doc/libsystemid-devel/changelog.gz
/usr/share/doc/libsystemid-devel/copyright
/usr/share/man/man3/systemid.3.gz
/usr/share/systemid/examples/c/licence_check.c
/usr/share/systemid/examples/c/vendor_key.h
/usr/share/systemid/examples/cpp/CMakeLists.txt
/usr/share/systemid/examples/cpp/main.cpp
/usr/share/systemid/examples/cpp/vendor_key.hpp
/usr/share/systemid/examples/python/licence_check.py
/usr/share/systemid/examples/python/vendor_key.py
/usr/share/systemid/pascal/SystemId.pas
/usr/share/systemid/pascal/licence_check.dpr
/usr/share/systemid/pascal/vendor_key.inc
EOF
  esac
}

# check_library_rpms DIR WHAT: libsystemid1 and libsystemid-devel in DIR,
# read back with rpm -qlp, --provides, --requires and rpmlint.
check_library_rpms() {
  dir=$1 what=$2
  lib_rpm=$dir/$(rpm_package_of library)-$version-1.x86_64.rpm
  devel_rpm=$dir/$(rpm_package_of dev)-$version-1.x86_64.rpm
  check "$what: the library's two .rpms" "$(words "$(basename "$lib_rpm") $(basename "$devel_rpm")")" \
    "$(words "$(cd "$dir" && ls -- *.rpm)")"
  for component in library dev; do
    case $component in library) rpm=$lib_rpm ;; dev) rpm=$devel_rpm ;; esac
    name=$(basename "$rpm")
    files=$(library_rpm_files "$component")
    check "$what: $name holds its files" "$files" \
      "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$rpm" 2>/dev/null | awk '$1 ~ /^-/ { print $2 }' | sort)"
    listed=$(rpm -qlp "$rpm" 2>/dev/null)
    for file in $files; do
      check "$what: rpm -qlp $name lists $file" "$file" "$(printf '%s\n' "$listed" | grep -x -F "$file")"
    done
    check_empty "$what: $name owns no folder of the system" \
      "$(printf '%s\n' "$listed" | grep -x -E '/usr(/lib64|/include|/share|/share/doc|/lib64/cmake|/lib64/pkgconfig)?')"
  done
  # Both at once: rpmlint looks for the library of the -devel package's link
  # among the packages it is given.
  check_empty "$what: rpmlint finds nothing new in the library's .rpms" "$(rpmlint_findings "$lib_rpm" "$devel_rpm")"
  check "$what: libsystemid1.rpm's links" "/usr/lib64/$library_soname -> $library_file" \
    "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES} -> %{FILELINKTOS}\n]' "$lib_rpm" 2>/dev/null | awk '$1 ~ /^l/ { print $2, $3, $4 }')"
  check "$what: libsystemid-devel.rpm's links" "/usr/lib64/$library_link -> $library_soname" \
    "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES} -> %{FILELINKTOS}\n]' "$devel_rpm" 2>/dev/null | awk '$1 ~ /^l/ { print $2, $3, $4 }')"
  check "$what: libsystemid1.rpm's library is executable, as Red Hat installs libraries" "-rwxr-xr-x" \
    "$(rpm -qp --qf '[%{FILEMODES:perms} %{FILENAMES}\n]' "$lib_rpm" 2>/dev/null | awk -v f="/usr/lib64/$library_file" '$2 == f { print $1 }')"
  # Provides: the SONAME and each version node of systemid.map.
  nodes=$(sed -n 's/^\(SYSTEMID_[0-9.]*\) {.*/\1/p' "$root/libsystemid/systemid.map")
  expected_provides=$( (echo "$library_soname()(64bit)"
    for node in $nodes; do echo "$library_soname($node)(64bit)"; done
    echo "$(rpm_package_of library) = $version-1") | sort)
  check "$what: libsystemid1.rpm provides the SONAME and its version nodes" "$expected_provides" \
    "$(rpm -qp --provides "$lib_rpm" 2>/dev/null | grep -v '(x86-64)' | sort)"
  # (/bin/sh for the ldconfig scriptlets.)
  check "$what: libsystemid1.rpm requires the C and C++ runtime only" \
    "/bin/sh libc.so.6 libgcc_s.so.1 libstdc++.so.6" \
    "$(words "$(rpm -qp --requires "$lib_rpm" 2>/dev/null | sed 's/(.*//; s/ .*//' | grep -v -E '^(rpmlib|rtld)$')")"
  check "$what: libsystemid1.rpm runs ldconfig after installing and removing" "/sbin/ldconfig /sbin/ldconfig" \
    "$(rpm -qp --scripts "$lib_rpm" 2>/dev/null | grep -x '/sbin/ldconfig' | tr '\n' ' ' | sed 's/ $//')"
  check "$what: libsystemid-devel.rpm requires the library of its version" "$library_soname()(64bit)
$(rpm_package_of library) = $version" "$(rpm -qp --requires "$devel_rpm" 2>/dev/null | grep '^libsystemid' | sort)"
  check "$what: libsystemid-devel.rpm provides pkgconfig(systemid)" "pkgconfig(systemid) = $version" \
    "$(rpm -qp --provides "$devel_rpm" 2>/dev/null | grep '^pkgconfig(')"
  devel_unpacked=$work/unpacked/devel-rpm-$what
  rm -rf "$devel_unpacked" && mkdir -p "$devel_unpacked"
  (cd "$devel_unpacked" && rpm2cpio "$devel_rpm" | cpio -idm --quiet)
  check "$what: systemid.pc in the .rpm names /usr/lib64 and /usr/include" "/usr/lib64 /usr/include" \
    "$(PKG_CONFIG_PATH=$devel_unpacked/usr/lib64/pkgconfig pkg-config --variable=libdir systemid 2>&1) $(PKG_CONFIG_PATH=$devel_unpacked/usr/lib64/pkgconfig pkg-config --variable=includedir systemid 2>&1)"
  check "$what: the CMake package in the .rpm names lib64/libsystemid.a" yes \
    "$(grep -q '/lib64/libsystemid\.a' "$devel_unpacked/usr/lib64/cmake/SystemId/SystemIdTargets-release.cmake" && echo yes)"
  check_static_library "$what: libsystemid-devel.rpm" "$devel_unpacked/usr/lib64/libsystemid.a"
}

# --- The Ansible fact

sample='{"computer_name": "SRV1", "entries": [{"index": 0, "address": "", "system_id": "5352-5631-"}, {"index": 1, "address": "00:1A:2B:3C:4D:5E", "system_id": "001A-2B3C-4D5E-5352-5631"}]}'

# make_fact_stub: a systemid in $stub/bin that answers --list --json as told
# by the files in $stub, and $stub/tools with only the tools the fact uses,
# for a computer without systemid.
make_fact_stub() {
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
}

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
  make_fact_stub
  check "the fact is executable" yes "$([ -x "$fact" ] && echo yes)"
  # systemid's exit status | its output | its error text (printf formats) |
  # the fact it gives
  while IFS='|' read -r status out err fact_json; do
    [ -n "$status" ] || continue
    echo "$status" >"$stub/status"
    printf "$out" >"$stub/out"
    printf "$err" >"$stub/err"
    actual=$(PATH="$stub/bin:$PATH" "$fact")
    check "fact for systemid exiting $status ($(printf "$out$err" | head -n 1))" \
      "$(printf '%s' "$fact_json" | canonical)" "$(printf '%s' "$actual" | canonical)"
  done <<EOF
0|$sample\n||$sample
2||Error - No Network Adapters were detected in this system !!!\n|{"error": "Error - No Network Adapters were detected in this system !!!", "exit_status": 2}
2||a "quoted" back\\\\slash\ttab\nand a second line\n|{"error": "a \"quoted\" back\\\\slash tab and a second line", "exit_status": 2}
64||Usage: systemid [--list] [--adapter N]\n|{"error": "this systemid has no --json: Usage: systemid [--list] [--adapter N]", "exit_status": 64}
0|not JSON\n||{"error": "systemid --list --json printed no JSON object", "exit_status": 0}
EOF
  check "fact without systemid" \
    "$(echo '{"error": "systemid is not installed", "exit_status": 127}' | canonical)" \
    "$(PATH="$stub/tools" "$fact" | canonical)"

  # Through Ansible: the fact's object becomes ansible_local.systemid.
  mkdir -p "$work/facts.d"
  cp "$fact" "$work/facts.d/systemid.fact"
  echo 0 >"$stub/status"
  printf '%s\n' "$sample" >"$stub/out"
  : >"$stub/err"
  check "ansible_local.systemid is the fact's object" "$(printf '%s' "$sample" | canonical)" \
    "$(PATH="$stub/bin:$PATH" ansible_local "$work/facts.d")"
}

# --- The Python module's wheel

# check_wheel WHEEL WHAT LIBRARY: the wheel (systemid-VERSION-py3-none-any)
# installed by pip into a fresh virtual environment, which sees none of the
# system's modules, with no package index: the environment imports its own
# copy of the module, which loads LIBRARY (a libsystemid.so.1) and checks
# licences signed with a key of the test's own: one for this computer's
# name alone (entry 0, taken with both flags) VALID, the same with a field
# changed, and one for another product, refused.
check_wheel() {
  wheel=$1 what=$2
  check "$what: the wheel's name" "systemid-$version-py3-none-any.whl" "$(basename "$wheel")"
  venv=$work/venv-$what
  "$python" -m venv "$venv" >"$work/venv-$what.log" 2>&1 ||
    { test_skip_unless VENV "$what: the wheel in a virtual environment ($(tail -n 1 "$work/venv-$what.log"))"; return 0; }
  lib=$work/lib-$what
  mkdir -p "$lib"
  ln -sf "$(realpath "$3")" "$lib/libsystemid.so.1"
  # No configuration or PIP_ variable of this machine: no other source of packages.
  # shellcheck disable=SC2046
  env $(env | sed -n 's/^\(PIP_[A-Z_]*\)=.*/-u \1/p') PIP_CONFIG_FILE=/dev/null PYTHONDONTWRITEBYTECODE=1 \
    "$venv/bin/pip" --no-input install --no-index "$wheel" >"$work/pip-$what.log" 2>&1 </dev/null
  check "$what: pip installs the wheel into a fresh virtual environment, offline" 0 "$?"
  in_venv() { (cd "$work" && LD_LIBRARY_PATH=$lib "$venv/bin/python" -I "$@"); }
  check "$what: the environment's own module, version $version, with the library given" \
    "True $version $(realpath "$3")" "$(in_venv -c 'import os, sys, systemid
print(systemid.__file__.startswith(sys.prefix + os.sep), systemid.version(),
      next(line.split()[-1] for line in open("/proc/self/maps") if "libsystemid" in line))' 2>&1)"
  keys=$work/keys-$what
  mkdir -p "$keys"
  . "$root/tests/e2e/lib.sh"
  licence_keys "$keys" "$root/docs/licence-format.md"
  entry0=$(in_venv -c 'import systemid; print(systemid.compose(0))' 2>&1)
  issued="Issued: $(date -u -d yesterday +%F)"
  issue "$keys" valid.licence "Product: System Id Example" "Licensee: Example GmbH" "$issued" "System-Id: $entry0"
  sed 's/^Licensee: Example GmbH$/Licensee: Example AG/' "$keys/valid.licence" >"$keys/changed.licence"
  issue "$keys" other.licence "Product: Another Product" "Licensee: Example GmbH" "$issued" "System-Id: $entry0"
  while read -r name expected; do
    check "$what: the wheel's module checks the $name licence" "$expected" "$(in_venv -c 'import sys, systemid
print(systemid.licence_check(open(sys.argv[1]).read(), open(sys.argv[2]).read(), "System Id Example",
                             any_source=True, allow_name_only=True).name)' "$keys/$name.licence" "$keys/public.pem" 2>&1)"
  done <<LICENCES
valid VALID
changed BAD_SIGNATURE
other OTHER_PRODUCT
LICENCES
}

# --- The .zip

# pe_timestamp FILE: the TimeDateStamp of a PE file's header.
pe_timestamp() {
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tu4 -j$((pe + 8)) -N4 "$1" | tr -d ' '
}

programs_zip_files="GetLicense.exe README.txt systemid.exe"
# The licensed examples in the SDK, as in the tree's examples folder.
sdk_examples="examples/c/licence_check.c examples/c/vendor_key.h examples/cpp/CMakeLists.txt
  examples/cpp/main.cpp examples/cpp/vendor_key.hpp examples/python/licence_check.py examples/python/vendor_key.py"
# sdk_zip_files TOP: the SDK .zip's files, all in the folder TOP (named as
# the .zip is: it unpacks into a folder of its own).
sdk_zip_files() {
  for file in README.txt bin/systemid-licence.exe bin/systemid.dll $sdk_examples include/systemid.h include/systemid.hpp \
    lib/cmake/SystemId/SystemIdConfig.cmake lib/cmake/SystemId/SystemIdConfigVersion.cmake \
    lib/libsystemid.a lib/libsystemid.dll.a lib/systemid.lib pascal/SystemId.pas pascal/licence_check.dpr pascal/vendor_key.inc python/pyproject.toml \
    python/backend/systemid_backend.py python/systemid/__init__.py; do
    printf '%s/%s\n' "$1" "$file"
  done | sort | tr '\n' ' ' | sed 's/ $//'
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
  check "$what: zip holds" "$zip_files" \
    "$(cd "$unpacked" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ' | sed 's/ $//')"
  system_dlls="ADVAPI32.dll bcrypt.dll COMCTL32.dll CRYPT32.dll GDI32.dll gdiplus.dll KERNEL32.dll msvcrt.dll ole32.dll OLEAUT32.dll SHELL32.dll SHLWAPI.dll USER32.dll"
  for binary in $(find "$unpacked" -type f \( -iname '*.exe' -o -iname '*.dll' \) | sort); do
    name=$(basename "$binary")
    headers=$("$mingw-objdump" -p "$binary")
    check "$what: $name is $pe_format" "$pe_format" \
      "$(printf '%s\n' "$headers" | sed -n 's/.*file format \([^ ]*\)$/\1/p')"
    # DLL names are compared without case, as Windows does: the x86 import
    # library of comctl32 names it COMCTL32.DLL.
    others=""
    for dll in $(printf '%s\n' "$headers" | sed -n 's/.*DLL Name: //p'); do
      case " $(echo "$system_dlls" | tr A-Z a-z) " in
        *" $(echo "$dll" | tr A-Z a-z) "*) ;;
        *) others="$others $dll" ;;
      esac
    done
    check_empty "$what: $name imports only system DLLs" "$others"
    # bcrypt.dll and crypt32.dll are no KnownDLLs: imported, they would be
    # looked for in the program's folder first. They are loaded from
    # System32 alone instead.
    check_empty "$what: $name imports neither bcrypt.dll nor crypt32.dll" \
      "$(printf '%s\n' "$headers" | sed -n 's/.*DLL Name: //p' | grep -i -x -e bcrypt.dll -e crypt32.dll)"
    check "$what: $name version data" "$version" \
      "$(strings -e l "$binary" | grep -A1 -x FileVersion | tail -n 1)"
    characteristics=$(printf '%s\n' "$headers" | sed -n '/^DllCharacteristics/,/^SizeOfStackReserve/p')
    for flag in $dll_flags; do
      check "$what: $name has $flag" "$flag" "$(printf '%s\n' "$characteristics" | grep -o -w "$flag")"
    done
    check "$what: $name has base relocations (.reloc)" .reloc \
      "$("$mingw-objdump" -h "$binary" | awk '$2 == ".reloc" && $3 !~ /^0+$/ { print $2 }')"
    check_empty "$what: $name relocations not stripped" \
      "$(printf '%s\n' "$headers" | sed -n '/^Characteristics/,/^$/p' | grep -i 'relocations stripped')"
    check "$what: $name has no time stamp" 0 "$(pe_timestamp "$binary")"
    check "$what: $name carries no signature" 00000000 \
      "$(printf '%s\n' "$headers" | awk '/Security Directory/ { print $4 }')"
  done
}

# check_sdk WHAT PROGRAMS-WHAT ARCH TOP: the SDK unpacked by check_zip, in
# its folder TOP. Both import libraries name the functions of its header
# (on x86 with the underscore C names get there), which the static library
# defines; its Python package builds a wheel of this version, offline, with
# the backend beside it; and (for the builds') its Python package, Pascal
# unit and examples are the tree's, and the C example, built against the
# SDK alone with either import library and by each MinGW-on-Linux command of
# the read-me as typed, and the C++ example, built by its CMake project
# where it lies, run under Wine: with no licence they say so (exit
# status 1), the static one alone in a folder without the DLL too. Built
# with a key of the test's own, a licence for Wine's machine (the computer
# name alone, as systemid.exe of the programs' .zip gives it) is VALID with
# ANY_SOURCE and ALLOW_NAME_ONLY, and refused without either.
check_sdk() {
  what=$1 programs=$work/unpacked/$2.zip arch=$3
  mingw=$(mingw_of "$arch")
  underscore=""
  [ "$arch" = x64 ] || underscore=_
  sdk=$work/unpacked/$what.zip/$4
  # Every function the SDK's header declares (systemid.def is made from it).
  functions=$(cmake -DHEADER="$sdk/include/systemid.h" -P "$root/cmake/systemid-interface.cmake" |
    sort | tr '\n' ' ' | sed 's/ $//')
  check "$what: lib/libsystemid.a defines the functions" "$functions" \
    "$("$mingw-nm" -g --defined-only "$sdk/lib/libsystemid.a" 2>/dev/null |
      awk -v u="$underscore" '$2 == "T" && substr($3, 1, length(u) + 9) == u "systemid_" { print substr($3, length(u) + 1) }' |
      sort | tr '\n' ' ' | sed 's/ $//')"
  for lib in libsystemid.dll.a systemid.lib; do
    check "$what: lib/$lib names the exported functions" "$functions" \
      "$("$mingw-nm" "$sdk/lib/$lib" 2>/dev/null | awk -v u="$underscore" '$2 == "T" && substr($3, 1, length(u)) == u { print substr($3, length(u) + 1) }' |
        sort | tr '\n' ' ' | sed 's/ $//')"
  done
  check "$what: systemid.dll exports the functions of systemid.h" "$functions" \
    "$("$mingw-objdump" -p "$sdk/bin/systemid.dll" | sed -n '/Name Pointer/,/^$/p' |
      sed -n 's/^.*\] \(systemid_[a-z_]*\)$/\1/p' | sort | tr '\n' ' ' | sed 's/ $//')"
  # The Python package as pip builds it, offline, with the backend beside it:
  # a wheel of this version holding the SDK's module.
  if test_skip_unless python3 "$what: the SDK's Python package builds a wheel"; then
    wheels=$work/wheels-$what
    mkdir -p "$wheels"
    check "$what: the SDK's Python package builds a wheel of version $version" \
      "systemid-$version-py3-none-any.whl" \
      "$(python3 -B -c 'import sys; sys.path.insert(0, sys.argv[1] + "/backend")
import systemid_backend; print(systemid_backend.build_wheel(sys.argv[2]))' "$sdk/python" "$wheels" 2>&1)"
    check "$what: the wheel holds the SDK's module" yes \
      "$(python3 -c 'import sys, zipfile
print("yes" if zipfile.ZipFile(sys.argv[1]).read("systemid/__init__.py") == open(sys.argv[2], "rb").read() else "no")' \
        "$wheels/systemid-$version-py3-none-any.whl" "$sdk/python/systemid/__init__.py" 2>&1)"
  fi
  case $what in build*) ;; *) return 0 ;; esac  # the release SDK: the same files

  # The Python package and the Pascal unit are the tree's.
  for file in python/pyproject.toml python/backend/systemid_backend.py python/systemid/__init__.py \
    pascal/SystemId.pas pascal/licence_check.dpr pascal/vendor_key.inc; do
    check "$what: $file is the tree's" same \
      "$(cmp -s "$sdk/$file" "$root/bindings/$file" && echo same)"
  done
  for file in $sdk_examples; do
    check "$what: $file is the tree's" same "$(cmp -s "$sdk/$file" "$root/$file" && echo same)"
  done

  consumer=$work/sdk-consumer-$arch
  rm -rf "$consumer" && mkdir -p "$consumer"
  cp "$sdk/bin/systemid.dll" "$consumer/"
  for lib in libsystemid.dll.a systemid.lib; do
    "$mingw-gcc-posix" -I"$sdk/include" -o "$consumer/check-$lib.exe" \
      "$sdk/examples/c/licence_check.c" "$sdk/lib/$lib" >"$consumer/$lib.log" 2>&1
    check "$what: the SDK's C example links with lib/$lib" 0 "$?"
  done
  # The C++ example's CMake project where it lies in the SDK, built by the
  # MinGW-w64 compilers: the SDK's CMake package, found two folders up, gives
  # the DLL's target (the key comes from ../c).
  cmake -S "$sdk/examples/cpp" -B "$consumer/cpp" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
    -DCMAKE_CXX_COMPILER="$mingw-g++-posix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-static \
    >"$consumer/cpp.log" 2>&1 &&
    cmake --build "$consumer/cpp" >>"$consumer/cpp.log" 2>&1 &&
    cp "$consumer/cpp/licence_check.exe" "$consumer/cpp.exe"
  check "$what: the SDK's C++ example builds with its CMake project" 0 "$?"
  check "$what: the SDK's C++ example links systemid.dll" yes \
    "$("$mingw-objdump" -p "$consumer/cpp.exe" 2>/dev/null | grep -q -i -x '.*DLL Name: systemid\.dll' && echo yes)"
  # The read-me's MinGW-on-Linux commands, run as typed in the SDK's folder.
  readme_commands=$(sed -n 's/^  MinGW-w64 on Linux: *//p' "$sdk/README.txt")
  check "$what: the read-me gives a shared and a static MinGW command for Linux" 2 \
    "$(printf '%s\n' "$readme_commands" | grep -c "^$mingw-gcc .* -o licence_check\.exe\$")"
  n=0
  printf '%s\n' "$readme_commands" >"$consumer/readme-commands"
  while read -r command; do
    n=$((n + 1))
    rm -f "$sdk/licence_check.exe" && cp "$sdk/examples/c/licence_check.c" "$sdk/licence_check.c" &&
      cp "$sdk/examples/c/vendor_key.h" "$sdk/vendor_key.h"
    (cd "$sdk" && eval "$command") >"$consumer/readme-$n.log" 2>&1
    check "$what: the read-me's MinGW command $n builds as typed" 0 "$?"
    cp "$sdk/licence_check.exe" "$consumer/readme-$n.exe" 2>/dev/null
    rm -f "$sdk/licence_check.exe" "$sdk/licence_check.c" "$sdk/vendor_key.h"
  done <"$consumer/readme-commands"
  static_imports=$("$mingw-objdump" -p "$consumer/readme-2.exe" 2>/dev/null | sed -n 's/.*DLL Name: //p')
  check_empty "$what: the statically linked example imports no systemid.dll and no C++ runtime" \
    "$(printf '%s\n' "$static_imports" | grep -i -e systemid -e libstdc -e libgcc -e winpthread)"
  check "$what: the statically linked example imports system DLLs" yes \
    "$(printf '%s\n' "$static_imports" | grep -q -x -i kernel32.dll && echo yes)"
  mkdir -p "$consumer/alone"
  cp "$consumer/readme-2.exe" "$consumer/alone/static.exe" 2>/dev/null
  case $arch in x64) wine=WINE64 ;; *) wine=WINE32 ;; esac
  test_skip_unless "$wine" "$what: the SDK's C example under Wine" || return 0
  # wine_run PROGRAM: its stdout, then "|" and the first line of its
  # stderr, then "|" and its exit status; CRs removed. The licence file's
  # variable is not set.
  wine_run() {
    env -u SYSTEMID_EXAMPLE_LICENCE sh "$root/cmake/wine-run.sh" "$1" >"$consumer/out" 2>"$consumer/err"
    _status=$?
    printf '%s|%s|%s' "$(tr -d '\r' <"$consumer/out")" "$(tr -d '\r' <"$consumer/err" | head -n 1)" "$_status"
  }
  # With no licence anywhere: the reason, which names the program's folder
  # among the places looked in, and exit status 1. The examples with either
  # import library and the DLL beside them, the read-me's with the DLL beside
  # it, the static one alone in a folder, and the C++ one with the DLL.
  for exe in check-libsystemid.dll.a.exe check-systemid.lib.exe readme-1.exe alone/static.exe cpp.exe; do
    check "$what: the SDK's example ($exe) under Wine without a licence" \
      "|No licence file was found.|1" "$(wine_run "$consumer/$exe")"
    # (The reason writes a backslash of a path as \\ for now: either is taken.)
    folder=Z:$(dirname "$consumer/$exe" | tr / '\\')
    check "$what: the SDK's example ($exe) under Wine names its folder among the places" yes \
      "$(tr -d '\r' <"$consumer/err" | sed 's/\\\\/\\/g' |
        grep -q -x -F "  $folder\\example.licence (the program's folder): no such file" && echo yes)"
  done
  # Built with a key of the test's own, in three ways, and a licence for
  # Wine's machine beside each: Wine lists no adapter, so the licence names
  # entry 0, the computer name alone.
  zero=$(sh "$root/cmake/wine-run.sh" "$programs/systemid.exe" --adapter 0 2>/dev/null | tr -d '\r')
  check "$what: systemid.exe under Wine gives entry 0" yes \
    "$(printf '%s\n' "$zero" | grep -q -E '^[0-9A-F-]+$' && echo yes)"
  . "$root/tests/e2e/lib.sh"
  keys=$consumer/keys
  mkdir -p "$keys"
  licence_keys "$keys" "$root/docs/licence-format.md"
  issue "$keys" example.licence "Product: System Id Example" "Licensee: Example GmbH" \
    "Issued: $(date -u -d yesterday +%F)" "Feature: export" "System-Id: $zero"
  # The example's vendor_key.h with the test's public key in place of the
  # placeholder's lines.
  awk -v old="$(grep -o '[A-Za-z0-9+/]\{40,\}=*' "$sdk/examples/c/vendor_key.h")" \
    -v new="$(grep -o '[A-Za-z0-9+/]\{40,\}=*' "$keys/public.pem")" '
    BEGIN { n = split(old, o, "\n"); split(new, w, "\n") }
    { for (i = 1; i <= n; i++) { at = index($0, o[i]); if (at) $0 = substr($0, 1, at - 1) w[i] substr($0, at + length(o[i])) } print }' \
    "$sdk/examples/c/vendor_key.h" >"$keys/vendor_key.h"
  check "$what: the test's vendor_key.h holds the test's key" no \
    "$(cmp -s "$keys/vendor_key.h" "$sdk/examples/c/vendor_key.h" && echo same || echo no)"
  cp "$sdk/examples/c/licence_check.c" "$keys/"
  while IFS='|' read -r build defines expected; do
    mkdir -p "$consumer/$build"
    cp "$sdk/bin/systemid.dll" "$keys/example.licence" "$consumer/$build/"
    # shellcheck disable=SC2086
    "$mingw-gcc-posix" $defines -I"$sdk/include" -o "$consumer/$build/example.exe" \
      "$keys/licence_check.c" "$sdk/lib/libsystemid.dll.a" >"$consumer/$build.log" 2>&1
    check "$what: the keyed example ($build) builds" 0 "$?"
    folder=Z:$(printf '%s' "$consumer/$build" | tr / '\\')
    expected=$(printf '%b' "$expected")
    case $expected in *"{FOLDER}"*) expected=${expected%%"{FOLDER}"*}$folder${expected#*"{FOLDER}"} ;; esac
    check "$what: the keyed example ($build) under Wine, a licence for Wine's machine beside it" \
      "$expected" "$(wine_run "$consumer/$build/example.exe")"
  done <<BUILDS
any-source-name-only|-DANY_SOURCE -DALLOW_NAME_ONLY|Licensed to Example GmbH.\\nLicence file: {FOLDER}\\\\example.licence\\nFeatures: export||0
any-source|-DANY_SOURCE||The licence was issued for another computer.|1
strict|||This computer's System Id cannot be trusted for a licence.|1
BUILDS
}
