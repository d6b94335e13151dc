#!/bin/sh
# The Python example (examples/python/licence_check.py) as a vendor builds
# it: a copy in a folder of its own, with a vendor_key.py of a fresh key pair
# and the options ALLOW_NAME_ONLY and ANY_SOURCE set or left as they are,
# run with no arguments in a made-up machine (host srv1, two physical
# adapters), with licences issued with that key: what it prints and its exit
# status for each outcome.
# Usage: python_example_e2e.sh PATH-TO-bindings/python PATH-TO-examples/python
#        PATH-TO-libsystemid.so.1 PATH-TO-systemid
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
test_require NAMESPACES
module=$(realpath "$1")
example=$(realpath "$2")
library_file=$(realpath "$3")
systemid=$(realpath "$4")
doc=$(realpath "$here/../../docs/licence-format.md")
work=$(mktemp -d)
work=$(cd "$work" && pwd -P)  # the script's folder as the module resolves it
test_when_finished 'rm -rf "$work"'
t=$(printf '\t')
net=$work/net
L=$work/keys

# build DIR [ALLOW_NAME_ONLY] [ANY_SOURCE]: the example copied into DIR with
# the fresh public key as its vendor_key.py and the options named set.
build() {
  _dir=$1
  shift
  mkdir -p "$_dir" &&
  cp "$example/licence_check.py" "$_dir/" &&
  printf 'VENDOR_PUBLIC_KEY = """%s\n"""\n' "$(cat "$work/keys/public.pem")" >"$_dir/vendor_key.py" &&
  for _option in "$@"; do
    sed "s/^$_option = False\$/$_option = True/" "$_dir/licence_check.py" >"$_dir/edited" &&
    grep -q "^$_option = True\$" "$_dir/edited" &&
    mv "$_dir/edited" "$_dir/licence_check.py" || return 1
  done
}

# run DIR [VAR=VALUE...]: the example of DIR with no arguments in the
# machine, the home and config folders (the harness's) empty unless set: its stdout in
# $work/out, stderr in $work/err; prints the exit status.
run() {
  _dir=$1
  shift
  machine srv1 "$net" env -u SYSTEMID_EXAMPLE_LICENCE \
    PYTHONPATH="$module" PYTHONDONTWRITEBYTECODE=1 \
    LD_LIBRARY_PATH="$work/lib" "$@" /usr/bin/python3 "$_dir/licence_check.py" \
    >"$work/out" 2>"$work/err"
  echo $?
}

# reason DIR VAR=VALUE...: the library's outcome (its name, in
# $work/outcome) and reason (in $work/expected) for the same load, through
# the module in the same machine, by a script beside the example's (the same
# program's folder): what the example must print, exactly.
reason() {
  _dir=$1
  shift
  cat >"$_dir/reason.py" <<'PYTHON'
import sys, systemid
flags = int(sys.argv[2])
with systemid.load_licence("example.licence", "SYSTEMID_EXAMPLE_LICENCE", open(sys.argv[1]).read(),
                           "System Id Example", release_date=1796083200, flags=flags,
                           folder="systemid-example") as licence:
    open(sys.argv[3], "w").write(licence.outcome.name)
    sys.stdout.write(licence.reason)
PYTHON
  machine srv1 "$net" env -u SYSTEMID_EXAMPLE_LICENCE \
    PYTHONPATH="$module" PYTHONDONTWRITEBYTECODE=1 \
    LD_LIBRARY_PATH="$work/lib" "$@" /usr/bin/python3 "$_dir/reason.py" \
    "$work/keys/public.pem" "$flags" "$work/outcome" >"$work/expected"
}

# The library under test where the system's loader looks first.
test_expect_success 'setup: the library where the loader looks first, a key pair, a machine with two adapters' '
  mkdir -p "$work/lib" "$work/keys" &&
  ln -s "$library_file" "$work/lib/libsystemid.so.1" &&
  licence_keys "$work/keys" "$doc" &&
  adapter "$net" lo 1 00:00:00:00:00:00 no &&
  adapter "$net" enp1s0 2 00:1a:2b:3c:4d:5e yes &&
  adapter "$net" enp2s0 3 00:1a:2b:3c:4d:60 yes
'

test_expect_success 'setup: the example is built with each set of options' '
  build "$work/plain" &&
  build "$work/any" ANY_SOURCE &&
  build "$work/name" ANY_SOURCE ALLOW_NAME_ONLY
'

# Issued beside the key pair.
lic() { issue "$work/keys" "$@"; }
test_expect_success 'setup: the machine listed, licences for it' - <<\EOF
listed=$(machine srv1 "$net" "$systemid" --list) &&
ids=$(printf '%s\n' "$listed" | awk -F"$t" '{ print $3 }') &&
name_alone=$(echo "$ids" | sed -n 1p) &&
adapter_id=$(echo "$ids" | sed -n 3p) &&
check "the machine lists entry 0 and two adapters" 3 "$(echo "$ids" | grep -c .)" &&
lic full "Product: System Id Example" "Licensee: Example Customer" "Issued: 2026-01-01" \
  "Feature: export" "Feature: print" "System-Id: $adapter_id" &&
lic bare "Product: System Id Example" "Issued: 2026-01-01" "System-Id: $adapter_id" &&
lic name "Product: System Id Example" "Licensee: Name Only" "Issued: 2026-01-01" \
  "System-Id: $name_alone" &&
lic updates_ended "Product: System Id Example" "Issued: 2026-01-01" \
  "Updates-Until: 2026-11-30" "System-Id: $adapter_id" &&
lic updates_cover "Product: System Id Example" "Issued: 2026-01-01" \
  "Updates-Until: 2026-12-01" "System-Id: $adapter_id" &&
lic other_product "Product: Another" "Issued: 2026-01-01" "System-Id: $adapter_id" &&
lic expired "Product: System Id Example" "Issued: 2020-01-01" "Expires: 2020-12-31" \
  "System-Id: $adapter_id" &&
lic other_computer "Product: System Id Example" "Issued: 2026-01-01" \
  "System-Id: 0000-0000-0000-5A5A-5A5A" &&
sed 's/Example Customer/Example Customr/' "$L/full" >"$L/altered"
EOF

# build, licence (a file the variable names; "-" none), the outcome, the
# exit status, stdout ("-": none; the reason on stderr then).
# (The variable is set through "$variable", empty for none: the test body
# cannot use the script's positional parameters.)
while IFS='|' read -r label dir licence outcome status stdout; do
  test_expect_success "$label" '
  flags=0 &&
  case $dir in any) flags=1 ;; name) flags=3 ;; esac &&
  variable=SYSTEMID_EXAMPLE_LICENCE=$L/$licence &&
  { [ "$licence" != - ] || variable=; } &&
  code=$(run "$work/$dir" ${variable:+"$variable"}) &&
  check "$label: exit status" "$status" "$code" &&
  reason "$work/$dir" ${variable:+"$variable"} &&
  check "$label: the library'\''s outcome" "$outcome" "$(cat "$work/outcome")" &&
  if [ "$stdout" = - ]; then
    check_empty "$label: nothing on stdout" "$(cat "$work/out")" &&
    check "$label: the reason on stderr, exactly" "$(od -c "$work/expected")" "$(od -c "$work/err")" &&
    { [ -s "$work/err" ] || check "$label: a reason at all" "not empty" "empty"; }
  else
    check "$label: stdout" "$(printf "$stdout" "$L/$licence")" "$(cat "$work/out")" &&
    check_empty "$label: nothing on stderr" "$(cat "$work/err")"
  fi'
done <<CASES
VALID, licensee and features|any|full|VALID|0|Licensed to Example Customer.\nLicence file: %s\nFeatures: export print
VALID, neither|any|bare|VALID|0|Licensed.\nLicence file: %s\nFeatures: none
name alone, not allowed|any|name|NOT_THIS_COMPUTER|1|-
name alone, allowed|name|name|VALID|0|Licensed to Name Only.\nLicence file: %s\nFeatures: none
released after Updates-Until|any|updates_ended|UPDATES_ENDED|1|-
released on the day of Updates-Until|any|updates_cover|VALID|0|Licensed.\nLicence file: %s\nFeatures: none
another product|any|other_product|OTHER_PRODUCT|1|-
expired|any|expired|EXPIRED|1|-
another computer|any|other_computer|NOT_THIS_COMPUTER|1|-
altered|any|altered|BAD_SIGNATURE|1|-
no file anywhere|any|-|NOT_FOUND|1|-
a made-up machine without ANY_SOURCE|plain|full|UNTRUSTED_MACHINE|1|-
CASES

# The reasons name the outcome: the table above compares them with the
# library's; here, that they are the ones meant.
test_expect_success 'the reasons are the ones meant: no file, untrusted, updates ended' - <<\EOF
run "$work/any" >/dev/null &&
check "no file: the reason says so" "No licence file was found." "$(head -n 1 "$work/err")" &&
{ grep -q -F "  $XDG_CONFIG_HOME/systemid-example/example.licence (this user's licence folder)" "$work/err"
  check "no file: the example's own user folder is named among the places" 0 $?; } &&
{ grep -q -F "  $work/any/example.licence (the program's folder)" "$work/err"
  check "no file: the script's folder is named as the program's" 0 $?; } &&
run "$work/plain" SYSTEMID_EXAMPLE_LICENCE="$L/full" >/dev/null &&
check "without ANY_SOURCE: untrusted" "This computer's System Id cannot be trusted for a licence." \
  "$(head -n 1 "$work/err")" &&
run "$work/any" SYSTEMID_EXAMPLE_LICENCE="$L/updates_ended" >/dev/null &&
{ grep -q "2026-11-30" "$work/err"
  check "updates ended: the reason names Updates-Until" 0 $?; }
EOF

test_expect_success "the example's own user licence folder, named in the output; not the shared one" '
  mkdir -p "$XDG_CONFIG_HOME/systemid-example" "$XDG_CONFIG_HOME/systemid" &&
  cp "$L/full" "$XDG_CONFIG_HOME/systemid-example/example.licence" &&
  test "$(run "$work/any")" = 0 &&
  grep -qx "Licence file: $XDG_CONFIG_HOME/systemid-example/example.licence" "$work/out" &&
  mv "$XDG_CONFIG_HOME/systemid-example/example.licence" "$XDG_CONFIG_HOME/systemid/" &&
  test "$(run "$work/any")" = 1 &&
  test "$(head -n 1 "$work/err")" = "No licence file was found." &&
  rm "$XDG_CONFIG_HOME/systemid/example.licence"
'

test_expect_success "beside the script, through a link to it: its real folder is the program'\''s" '
  cp "$L/full" "$work/any/example.licence" &&
  mkdir -p "$work/links" &&
  ln -sf "$work/any/licence_check.py" "$work/links/licence_check.py" &&
  test "$(run "$work/links")" = 0 &&
  grep -qx "Licence file: $work/any/example.licence" "$work/out" &&
  rm "$work/any/example.licence"
'

# Memory running out while the licence is loaded: the module raises
# MemoryError (its own tests show when), and the example says so.
test_expect_success 'out of memory: exit 2, one line on stderr' '
  rm -f "$work/code" &&
  { PYTHONPATH="$module:$work/any" LD_LIBRARY_PATH="$work/lib" PYTHONDONTWRITEBYTECODE=1 \
    /usr/bin/python3 -c "
import runpy, sys, systemid
systemid._lib.systemid_licence_load = lambda *arguments: -1
sys.argv = [\"licence_check.py\"]
runpy.run_path(\"$work/any/licence_check.py\", run_name=\"__main__\")
" >"$work/out" 2>"$work/err" || echo $? >"$work/code"; } &&
  test "$(cat "$work/code")" = 2 &&
  test "$(cat "$work/err")" = "Out of memory." &&
  test ! -s "$work/out"
'
test_done
