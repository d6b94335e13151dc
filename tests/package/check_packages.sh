#!/bin/sh
# Builds both packages and checks them: the .deb passes lintian, installs
# with apt-get and its desktop entry starts the window; every .exe in the
# .zip imports only system DLLs and carries version data 1.0.0.0.
# Usage: check_packages.sh LINUX-BUILD-DIR WINDOWS-BUILD-DIR (root, for apt-get)
set -u
here=$(dirname "$0")
. "$here/../e2e/lib.sh"
linux=$(realpath "$1")
windows=$(realpath "$2")

# --- Linux
(cd "$linux" && cpack -G DEB >/dev/null 2>&1) || { echo "FAIL cpack DEB"; exit 1; }
deb=$(ls "$linux"/packages/quorvane-systemid_*_amd64.deb)
expect "lintian reports no error" "" "$(lintian --fail-on error "$deb" 2>&1 | grep '^E:')"
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for file in ./usr/bin/getlicense ./usr/bin/systemid ./usr/share/applications/getlicense.desktop \
  ./usr/share/icons/hicolor/16x16/apps/quorvane-getlicense.png \
  ./usr/share/icons/hicolor/256x256/apps/quorvane-getlicense.png \
  ./usr/share/doc/quorvane-systemid/copyright ./usr/share/man/man1/systemid.1.gz; do
  expect "package holds $file" "$file" "$(echo "$contents" | grep -x -F "$file")"
done

if [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >/dev/null 2>&1
  expect "installed systemid runs" "1.0.0.0" "$(/usr/bin/systemid --version 2>&1)"
  exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/getlicense.desktop)
  QT_QPA_PLATFORM=offscreen $exec_line >/dev/null 2>&1 &
  pid=$!
  sleep 3
  if kill -0 "$pid" 2>/dev/null; then running=yes; kill "$pid"; else running=no; fi
  expect "the desktop entry starts the window" yes "$running"
  DEBIAN_FRONTEND=noninteractive apt-get remove -y -q quorvane-systemid >/dev/null 2>&1
else
  echo "not root: the .deb is not installed"
fi

# --- Windows
(cd "$windows" && cpack -G ZIP >/dev/null 2>&1) || { echo "FAIL cpack ZIP"; exit 1; }
zip=$(ls "$windows"/packages/quorvane-systemid-*-windows-x64.zip)
unpacked=$(mktemp -d)
(cd "$unpacked" && cmake -E tar xf "$zip")
expect "zip holds" "GetLicense.exe README.txt systemid.exe" "$(cd "$unpacked" && ls | tr '\n' ' ' | sed 's/ $//')"
system_dlls="ADVAPI32.dll COMCTL32.dll GDI32.dll gdiplus.dll KERNEL32.dll msvcrt.dll ole32.dll OLEAUT32.dll SHLWAPI.dll USER32.dll"
for exe in "$unpacked"/*.exe; do
  name=$(basename "$exe")
  for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p'); do
    case " $system_dlls " in
      *" $dll "*) passed=$((passed + 1)) ;;
      *) expect "$name imports only system DLLs" "" "$dll" ;;
    esac
  done
  expect "$name version data" "1.0.0.0" \
    "$(strings -e l "$exe" | grep -A1 -x FileVersion | tail -n 1)"
done
rm -rf "$unpacked"
finish
