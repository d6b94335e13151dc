#!/bin/sh
# The Python package's version (bindings/python/pyproject.toml) is the
# project's own (project(VERSION) in CMakeLists.txt, which the build passes
# here), and the package's build backend reads pyproject.toml as Python's
# TOML reader does.
# Usage: python_package_version.sh PATH-TO-bindings/python PROJECT-VERSION
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
package=$(realpath "$1")
version=$2
python=/usr/bin/python3
[ -x "$python" ] || test_skip_all "$python is not installed"

# backend_reads EXPRESSION: EXPRESSION of the backend's reading, PROJECT
# (the [project] table), and of Python's, TOML; no byte code is written.
backend_reads() {
  "$python" -B -c '
import sys, tomllib
sys.path.insert(0, sys.argv[1] + "/backend")
import systemid_backend
PROJECT = systemid_backend.project()
with open(sys.argv[1] + "/pyproject.toml", "rb") as file:
    TOML = tomllib.load(file)["project"]
print(eval(sys.argv[2]))' "$package" "$1"
}

test_expect_success "pyproject.toml's version is the project's" - <<\EOF
check "pyproject.toml's version is the project's" "$version" "$(backend_reads 'PROJECT["version"]')"
EOF
test_expect_success "the backend reads [project] as tomllib does" - <<\EOF
check "the backend reads [project] as tomllib does" "$(backend_reads 'sorted(TOML.items())')" \
  "$(backend_reads 'sorted(PROJECT.items())')"
EOF
test_done
