#!/bin/sh
# The Python module installed with pip into a fresh virtual environment, as
# a vendor installs it, offline: from the source folder and from its source
# archive (which the package's own build backend makes), no package index
# and no other source of packages. Installed, it is imported from the
# environment (not from the tree) and answers with the library of this
# build, whose version is the package's, and a program installed into the
# environment's bin finds its licence beside it; uninstalled, it is gone.
# Usage: python_venv_e2e.sh PATH-TO-bindings/python PATH-TO-libsystemid.so.1 VERSION
# (skipped, with the reason, where python3 -m venv makes no environment)
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
package=$(realpath "$1")
version=$3
python=/usr/bin/python3
[ -x "$python" ] || test_skip_all "$python is not installed"
work=$(mktemp -d)
work=$(cd "$work" && pwd -P)  # as the module resolves a script's folder
test_when_finished 'rm -rf "$work"'
# The library under test where the system's loader looks first.
library=$work/lib
mkdir -p "$library"
ln -s "$(realpath "$2")" "$library/libsystemid.so.1"

venv=$work/venv
"$python" -m venv "$venv" >"$work/venv.log" 2>&1 ||
  test_skip_all "python3 -m venv makes no environment here (Debian: package python3-venv): $(grep . "$work/venv.log" | tail -n 1)"

# pip_offline ARGS...: the environment's pip, with no package index, no
# configuration or PIP_ variable of this machine (no local folder of
# packages), and no byte code written beside the sources.
pip_offline() {
  env $(env | sed -n 's/^\(PIP_[A-Z_]*\)=.*/-u \1/p') PIP_CONFIG_FILE=/dev/null PIP_NO_INDEX=1 \
    PYTHONDONTWRITEBYTECODE=1 "$venv/bin/pip" --no-input "$@" </dev/null
}

# in_venv: where the environment's Python imports systemid from, which
# libsystemid it loads, the library's version and the installed package's.
# Isolated (-I): no PYTHONPATH, no current folder.
in_venv() {
  (cd "$work" && LD_LIBRARY_PATH=$library "$venv/bin/python" -I -c '
import importlib.metadata, os, systemid
print(os.path.dirname(systemid.__file__))
print(next(line.split()[-1] for line in open("/proc/self/maps") if "libsystemid" in line))
print(systemid.version(), importlib.metadata.version("systemid"))')
}

site=$("$venv/bin/python" -I -c 'import sysconfig; print(sysconfig.get_paths()["purelib"])')
built=$(realpath "$2")
tree_before=$(cd "$package" && find . | sort)
test_expect_success "the package's source archive is made offline" '
  mkdir "$work/sdist" &&
  (cd "$package" && "$venv/bin/python" -I -B -c "
import sys
sys.path.insert(0, \"backend\")
import systemid_backend
print(systemid_backend.build_sdist(sys.argv[1]))" "$work/sdist") >"$work/sdist.name" &&
  test "$(cat "$work/sdist.name")" = "systemid-$version.tar.gz"
'
while read -r what source; do
  test_expect_success "pip installs the module from its source $what, offline" 'pip_offline install "$source"' || continue
  test_expect_success "$what: imported from the environment, with this build's library, version $version" - <<\EOF
check "$what: imported from the environment, with this build's library, version $version" \
  "$site/systemid $built $version $version" "$(in_venv | tr '\n' ' ' | sed 's/ $//')"
EOF
  # A program installed into the environment's bin (as a console script
  # is): its licence beside it is found there, not beside the interpreter
  # the environment links to.
  test_expect_success "$what: a program in the environment's bin finds its licence beside it" - <<\EOF
printf '#!%s\nimport systemid\nwith systemid.load_licence("app.licence", None, "", "P") as licence:\n    print(licence.path)\n' \
  "$venv/bin/python" >"$venv/bin/vendor-app" &&
chmod +x "$venv/bin/vendor-app" &&
echo "not a licence" >"$venv/bin/app.licence" &&
check "$what: the licence beside the program in bin" "$venv/bin/app.licence" \
  "$(cd "$work" && LD_LIBRARY_PATH=$library "$venv/bin/vendor-app")" &&
rm "$venv/bin/vendor-app" "$venv/bin/app.licence"
EOF
  test_expect_success "$what: pip uninstalls it" '
    pip_offline uninstall -y systemid &&
    ! LD_LIBRARY_PATH=$library "$venv/bin/python" -I -c "import systemid" 2>/dev/null &&
    test ! -e "$site/systemid"
  '
done <<SOURCES
folder $package
archive $work/sdist/systemid-$version.tar.gz
SOURCES
test_expect_success "installing left the source folder as it was" - <<\EOF
check "installing left the source folder as it was" "$tree_before" "$(cd "$package" && find . | sort)"
EOF
test_done
