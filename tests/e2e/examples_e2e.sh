#!/bin/sh
# A licensed example (examples/c, examples/cpp, and any other language's
# that keeps the same contract) built with a key of this test's own and run
# in a made-up machine (host srv1, two physical adapters; root only):
# VALID from each place the licence is looked for, with exactly three lines
# on stdout; no licence (NOT_FOUND, with the places looked in); a licence for
# the computer name alone, refused unless built with ALLOW_NAME_ONLY; an
# expired licence; a licence whose updates ended before the release date
# (2026-12-01) and one that reaches it; and, built without ANY_SOURCE, the
# made-up machine refused. The vendor's revocation list, the file
# revocations.txt beside the program (a compiled one's own folder, a
# script's folder): a licence it names refused, a list edited refused for
# every licence, no file no list, and a file there that cannot be read (a
# folder of that name) refused by the example itself, with one sentence.
# Every refusal: exit status 1, nothing on stdout, the library's reason on
# stderr (its first line the outcome's sentence, its last the last place
# looked in or this computer's last Id).
#
# The example names its own licence folder, systemid-example: a licence in
# the shared systemid/ folder is not its own, and is not found.
#
# Usage: examples_e2e.sh [--stage BUILD-DIR] [--key-file PATH]
#                        [--paste TOOL FORMAT] SYSTEMID SOURCE-DIR BUILD-LINE
#
#   SYSTEMID     the systemid program (gives the made-up machine's Ids)
#   SOURCE-DIR   the example's folder. It is copied for each build, and the
#                copy's vendor key file (the one file named vendor_key.*,
#                in whatever language) gets this test's public key: the
#                base64 lines of the PEM key it holds are swapped for the
#                new key's, so any file that holds the key's lines as they
#                are works.
#   BUILD-LINE   a shell command line, run with sh in the copy's folder once
#                per build. It leaves the program to run, with no arguments,
#                as $EXAMPLE_OUT/example (an executable file). It is given:
#                  EXAMPLE_OUT      the folder for the program (empty)
#                  EXAMPLE_OPTIONS  the build options, words of ANY_SOURCE
#                                   and ALLOW_NAME_ONLY (may be empty)
#                  EXAMPLE_DEFINES  the same as C compiler words (-DANY_SOURCE)
#                  EXAMPLE_PREFIX   with --stage: the prefix (.../usr) of the
#                                   library's files installed from BUILD-DIR
#                                   (components library and dev) into a
#                                   staging folder of the test's own
#   --key-file PATH  the vendor key file, relative to SOURCE-DIR, when it
#                lies outside it (an example that includes another's, such
#                as ../c/vendor_key.h): it is copied to the same place beside
#                the copy, with the test's key.
#   --paste TOOL FORMAT  the key is put in as a vendor does: the key file
#                must hold what the licence tool TOOL (systemid-licence)
#                prints with "pubkey --format FORMAT" for the shipped key,
#                and that text is replaced by what it prints for the new
#                key (instead of the base64 lines being swapped).
#
# Example: examples_e2e.sh build/app/systemid examples/c \
#   'cc $EXAMPLE_DEFINES -Ilibsystemid licence_check.c build/libsystemid/libsystemid.so -o "$EXAMPLE_OUT/example"'
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/lib.sh"
stage_from="" key_file="" paste_tool="" paste_format=""
while :; do
  case ${1-} in
    --stage) stage_from=$2; shift 2 ;;
    --paste) paste_tool=$(realpath "$2"); paste_format=$3; shift 3 ;;
    --key-file) key_file=$2; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -ne 3 ]; then
  echo "usage: $0 [--stage BUILD-DIR] [--key-file PATH] [--paste TOOL FORMAT] SYSTEMID SOURCE-DIR BUILD-LINE" >&2
  exit 64
fi
systemid=$(realpath "$1") source=$(realpath "$2") build_line=$3
test_require NAMESPACES,openssl,python3
work=$(mktemp -d "${TMPDIR:-/tmp}/examples-e2e.XXXXXX")
work=$(cd "$work" && pwd -P)  # the program's folder as the library reads it
test_when_finished 'rm -rf "$work"'
export LC_ALL=C.UTF-8

if [ -n "$stage_from" ]; then
  test_expect_success "setup: the library's files installed into a staging folder" - <<\EOF
for component in library dev; do
  { DESTDIR=$work/stage cmake --install "$stage_from" --component "$component" >"$work/stage.log" 2>&1
    check "the $component component installs into a staging folder" 0 "$?"; } ||
  { cat "$work/stage.log"; return 1; }
done
EOF
  EXAMPLE_PREFIX=$work/stage/usr
  export EXAMPLE_PREFIX
fi

# --- The key

# pem_lines FILE: the base64 lines of the PEM key in FILE, one a line.
pem_lines() { grep -o '[A-Za-z0-9+/]\{40,\}=*' "$1"; }
test_expect_success "setup: the example's vendor key file, a P-256 public key; a fresh key pair of the same size" - <<\EOF
if [ -z "$key_file" ]; then
  key_files=$(cd "$source" && ls vendor_key.* 2>/dev/null) &&
  check "the example has one vendor key file" 1 "$(printf '%s\n' "$key_files" | grep -c .)" &&
  key_file=$(printf '%s\n' "$key_files" | head -n 1)
else
  check "the example's vendor key file is there" yes "$([ -f "$source/$key_file" ] && echo yes)" &&
  check_empty "the example has no vendor key file of its own" "$(cd "$source" && ls vendor_key.* 2>/dev/null)"
fi &&
placeholder=$(pem_lines "$source/$key_file") &&
check "the shipped key is a P-256 public key" "prime256v1" \
  "$({ echo '-----BEGIN PUBLIC KEY-----'; printf '%s\n' "$placeholder"; echo '-----END PUBLIC KEY-----'; } |
    openssl pkey -pubin -noout -text 2>&1 | sed -n 's/^ASN1 OID: //p')" &&
mkdir -p "$work/keys" &&
licence_keys "$work/keys" "$here/../../docs/licence-format.md" &&
fresh=$(pem_lines "$work/keys/public.pem") &&
check "the shipped key file holds as many key lines as a P-256 key has" \
  "$(printf '%s\n' "$fresh" | wc -l)" "$(printf '%s\n' "$placeholder" | wc -l)" &&
if [ -n "$paste_tool" ]; then
  { echo '-----BEGIN PUBLIC KEY-----'; printf '%s\n' "$placeholder"; echo '-----END PUBLIC KEY-----'; } \
    >"$work/keys/shipped.pem" &&
  "$paste_tool" pubkey --format "$paste_format" "$work/keys/shipped.pem" >"$work/keys/shipped.paste" &&
  "$paste_tool" pubkey --format "$paste_format" "$work/keys/public.pem" >"$work/keys/fresh.paste" &&
  check "the shipped key file holds pubkey --format $paste_format's text for its key" yes \
    "$(python3 -c 'import sys; print("yes" if open(sys.argv[2]).read() in open(sys.argv[1]).read() else "no")' \
      "$source/$key_file" "$work/keys/shipped.paste")"
fi
EOF

# --- The builds: "strict" as shipped (no option), "plain" with ANY_SOURCE
# (the made-up machine is no system's own), "name-only" with both.

# build NAME OPTIONS: the copy in $work/NAME/src, the program $work/NAME/bin/example.
build() {
  _name=$1 _options=$2
  mkdir -p "$work/$_name/bin"
  cp -R "$source" "$work/$_name/src"
  mkdir -p "$(dirname "$work/$_name/src/$key_file")"
  if [ -n "$paste_tool" ]; then
    # What a vendor does: the tool's text for the new key pasted over the
    # shipped one's.
    python3 -c 'import sys
text, old, new = (open(name).read() for name in sys.argv[1:4])
open(sys.argv[4], "w").write(text.replace(old, new))' "$source/$key_file" \
      "$work/keys/shipped.paste" "$work/keys/fresh.paste" "$work/$_name/src/$key_file"
  else
    awk -v old="$placeholder" -v new="$fresh" '
      BEGIN { n = split(old, o, "\n"); split(new, w, "\n") }
      { for (i = 1; i <= n; i++) { at = index($0, o[i]); if (at) $0 = substr($0, 1, at - 1) w[i] substr($0, at + length(o[i])) } print }' \
      "$source/$key_file" >"$work/$_name/src/$key_file"
  fi
  _defines=""
  for _o in $_options; do _defines="$_defines -D$_o"; done
  (cd "$work/$_name/src" && EXAMPLE_OUT=$work/$_name/bin EXAMPLE_OPTIONS=$_options \
    EXAMPLE_DEFINES=${_defines# } sh -c "$build_line") >"$work/$_name/build.log" 2>&1
  _status=$?
  [ "$_status" -eq 0 ] || tail -n 30 "$work/$_name/build.log"
  check "build $_name ($_options): the build line succeeds" 0 "$_status" &&
  check "build $_name: leaves an executable example" yes \
    "$([ -x "$work/$_name/bin/example" ] && echo yes)"
}
test_expect_success "setup: the three builds, each with the test's key" - <<\EOF
build strict "" &&
build plain ANY_SOURCE &&
build name-only "ANY_SOURCE ALLOW_NAME_ONLY" &&
check_empty "the copies hold the test's key, not the shipped one" \
  "$(grep -l -F "$(printf '%s\n' "$placeholder" | head -n 1)" "$work"/*/src/"$key_file")"
EOF

# --- The machine and its licences

net=$work/net
t=$(printf '\t')
day() { date -u -d "$1" +%F; }
lic=$work/keys
common="Product: System Id Example"
test_expect_success 'setup: the made-up machine with two adapters, licences for it' - <<\EOF
adapter "$net" lo 1 00:00:00:00:00:00 no &&
adapter "$net" enp1s0 2 00:1a:2b:3c:4d:5e yes &&
adapter "$net" wlp2s0 3 aa:bb:cc:dd:ee:ff yes &&
listed=$(machine srv1 "$net" "$systemid" --list 2>&1) &&
check "systemid lists the made-up machine" 3 "$(printf '%s\n' "$listed" | grep -c .)" &&
zero=$(printf '%s\n' "$listed" | awk -F"$t" '$1 == 0 { print $3 }') &&
first=$(printf '%s\n' "$listed" | awk -F"$t" '$1 == 1 { print $3 }') &&
second=$(printf '%s\n' "$listed" | awk -F"$t" '$1 == 2 { print $3 }') &&
issue "$lic" full "$common" "Licensee: Example GmbH" "Licence: E-0001" "Issued: $(day yesterday)" \
  "Expires: $(day '+1 year')" "Feature: export" "Feature: batch" "System-Id: $second" &&
issue "$lic" bare "$common" "Issued: $(day yesterday)" "System-Id: $first" &&
issue "$lic" name-only "$common" "Licensee: Example GmbH" "Issued: $(day yesterday)" "System-Id: $zero" &&
expired_on=$(day '2 days ago') &&
issue "$lic" expired "$common" "Licensee: Example GmbH" "Licence: E-0003" "Issued: $(day '30 days ago')" \
  "Expires: $expired_on" "System-Id: $first" &&
# The release date is 2026-12-01: updates until the day before end, until
# that day reach it.
issue "$lic" updates-ended "$common" "Issued: $(day yesterday)" "Updates-Until: 2026-11-30" \
  "Feature: export" "System-Id: $first" &&
issue "$lic" updates-reach "$common" "Issued: $(day yesterday)" "Updates-Until: 2026-12-01" \
  "Feature: export" "System-Id: $first" &&
# The vendor's revocation list names E-0002, superseded by E-0001; one byte
# of it edited no longer verifies.
issue "$lic" revoked "$common" "Licence: E-0002" "Issued: $(day '30 days ago')" \
  "System-Id: $first" &&
list_key=$(key_id "$lic") &&
revocation_list "$lic" list "Issued: $(day yesterday)" "Sequence: 1" \
  "Revoked: E-0002; superseded by E-0001" "Key-Id: $list_key" &&
sed 's/^Sequence: 1$/Sequence: 2/' "$lic/list" >"$lic/edited"
EOF

# --- The cases

# run BUILD PLACE LICENCE [LIST]: runs the build's example in the machine
# with the licence (none: "-") in PLACE (env: the file the variable names;
# beside: the program's folder; config: $XDG_CONFIG_HOME/systemid-example/,
# the example's own folder; shared: $XDG_CONFIG_HOME/systemid/) and the
# revocation list LIST (none: "" or "-"; "folder": a folder of its name)
# beside the program; HOME and XDG_CONFIG_HOME are folders of the case's
# own. Sets out, err, status and path (where the licence was put).
case_n=0
run() {
  case_n=$((case_n + 1))
  _case=$work/case-$case_n _bin=$work/$1/bin
  case ${4:--} in
    -) ;;
    folder) mkdir "$_bin/revocations.txt" ;;
    *) cp "$lic/$4" "$_bin/revocations.txt" ;;
  esac
  mkdir -p "$_case/home" "$_case/config"
  _variable="" path=""
  case $2 in
    env) path=$_case/named.licence; _variable=$path ;;
    beside) path=$_bin/example.licence ;;
    config) mkdir -p "$_case/config/systemid-example"
      path=$_case/config/systemid-example/example.licence ;;
    shared) mkdir -p "$_case/config/systemid"; path=$_case/config/systemid/example.licence ;;
  esac
  [ "$3" = - ] || cp "$lic/$3" "$path"
  # This computer's licence folder of the example, should the machine
  # running the test have one, is an empty folder in the namespace.
  mkdir -p "$work/no-licences"
  machine srv1 "$net" sh -c '
    [ ! -d /etc/systemid-example ] || mount --bind "$1" /etc/systemid-example || exit 125
    shift
    exec "$@"' sh "$work/no-licences" env -u SYSTEMID_EXAMPLE_LICENCE HOME="$_case/home" \
    XDG_CONFIG_HOME="$_case/config" ${_variable:+"SYSTEMID_EXAMPLE_LICENCE=$_variable"} \
    "$_bin/example" >"$_case/out" 2>"$_case/err"
  status=$?
  out=$(cat "$_case/out") err=$(cat "$_case/err")
  rm -rf "$_bin/example.licence" "$_bin/revocations.txt"
}

# The table: label | build | place | licence | exit status | stdout
# (VALID) or a line the reason must hold (refused; \n for a line break,
# {PATH} for where the licence was, {BIN} for the program's folder, {CONFIG}
# for XDG_CONFIG_HOME/systemid-example) | the reason's first line | its last line
# | the revocation list beside the program (none when left out).
while IFS='|' read -r label build place licence code expect first_line last list; do
  [ -n "$label" ] || continue
  test_expect_success "$label" - <<\EOF
run "$build" "$place" "$licence" "$list" &&
expect=$(printf '%b' "$expect" | sed -e "s|{PATH}|$path|g" \
  -e "s|{BIN}|$work/$build/bin|g" \
  -e "s|{CONFIG}|$work/case-$case_n/config/systemid-example|g") &&
check "$label: exit status" "$code" "$status" &&
if [ "$code" = 0 ]; then
  check "$label: stdout" "$expect" "$out" &&
  check_empty "$label: nothing on stderr" "$err"
else
  { [ -n "$err" ] && printf '%s\n' "$err" | grep -q -x -F -e "$expect" ||
      printf '%s\n' "$err" | sed 's/^/  stderr: /'; } &&
  check_empty "$label: nothing on stdout" "$out" &&
  check "$label: the reason's first line" "$first_line" "$(printf '%s\n' "$err" | head -n 1)" &&
  # Nothing added after it: the reason ends with the next step, this
  # computer's Ids to send (the file missing included), the renewal to ask
  # for, or where to run the program.
  check "$label: the reason's last line" "$last" "$(printf '%s\n' "$err" | tail -n 1)" &&
  check "$label: the reason says" yes \
    "$(printf '%s\n' "$err" | grep -q -x -F -e "$expect" && echo yes)"
fi
EOF
done <<TABLE
VALID, named by the environment variable|plain|env|full|0|Licensed to Example GmbH.\nLicence file: {PATH}\nFeatures: export batch||
VALID, beside the program|plain|beside|full|0|Licensed to Example GmbH.\nLicence file: {BIN}/example.licence\nFeatures: export batch||
VALID, in the user's licence folder|plain|config|full|0|Licensed to Example GmbH.\nLicence file: {CONFIG}/example.licence\nFeatures: export batch||
VALID without a licensee and features|plain|env|bare|0|Licensed.\nLicence file: {PATH}\nFeatures: none||
no licence anywhere: the program's folder looked in|plain|none|-|1|  {BIN}/example.licence (the program's folder): no such file|No licence file was found.|  $second
no licence anywhere: the user's folder looked in|plain|none|-|1|  {CONFIG}/example.licence (this user's licence folder): no such file|No licence file was found.|  $second
no licence anywhere: the computer's folder looked in|plain|none|-|1|  /etc/systemid-example/example.licence (this computer's licence folder): no such file|No licence file was found.|  $second
not in the example's folder, but the shared one: not its own|plain|shared|full|1|  {CONFIG}/example.licence (this user's licence folder): no such file|No licence file was found.|  $second
the computer name alone, without ALLOW_NAME_ONLY|plain|env|name-only|1|Only the Id of the computer name alone (entry 0) matched, which any computer of that name gives.|The licence was issued for another computer.|  $second
the computer name alone, with ALLOW_NAME_ONLY|name-only|env|name-only|0|Licensed to Example GmbH.\nLicence file: {PATH}\nFeatures: none||
an adapter's Id, with ALLOW_NAME_ONLY|name-only|beside|full|0|Licensed to Example GmbH.\nLicence file: {BIN}/example.licence\nFeatures: export batch||
expired|plain|env|expired|1|It expired on $expired_on; today is $(day today) (UTC).|The licence has expired.|Ask the vendor's sales team to renew licence E-0003.
updates ended the day before the release|plain|env|updates-ended|1|This version was released on 2026-12-01, after the licence's updates ended on 2026-11-30; versions released until then stay licensed.|This version of the program was released after the licence's updates ended; versions released until then stay licensed.|Ask the vendor's sales team to renew the licence to run this version, or keep to a version released until its updates ended.
updates until the release day|plain|env|updates-reach|0|Licensed.\nLicence file: {PATH}\nFeatures: export||
a made-up machine, without ANY_SOURCE|strict|env|full|1|The network adapters were read from files that are not the kernel's own (/sys/class/net is not sysfs, or was mounted over the system's own).|This computer's System Id cannot be trusted for a licence.|Run the program on the computer itself, outside any container, sandbox or namespace, with nothing mounted over its /sys.
revoked: the list beside the program names it|plain|env|revoked|1|Licence E-0002 is on the vendor's revocation list of $(day yesterday).|The licence was revoked by its vendor.|  $second|list
revoked: the licence to use instead|plain|env|revoked|1|It was superseded by licence E-0001: use that licence instead.|The licence was revoked by its vendor.|  $second|list
revoked, but no list beside the program|plain|env|revoked|0|Licensed.\nLicence file: {PATH}\nFeatures: none||
a licence the list does not name|plain|env|full|0|Licensed to Example GmbH.\nLicence file: {PATH}\nFeatures: export batch|||list
the list edited: every licence refused|plain|env|full|1|The vendor's revocation list that the program holds cannot be trusted: the signature does not verify with the key its Key-Id names, ${list_key-}. Reinstall the program, or write to the vendor.|The program's surroundings interfere with the licence check.|  $second|edited
TABLE

# A list file that is there but cannot be read (a folder of its name): the
# example refuses to run, rather than run as if it had no list.
test_expect_success "a revocation list that cannot be read: refused, not taken for none" - <<\EOF
run plain env full folder &&
check "an unreadable list: exit status" 1 "$status" &&
check_empty "an unreadable list: nothing on stdout" "$out" &&
check "an unreadable list: the example says so" \
  "The revocation list revocations.txt beside this program could not be read: reinstall the program." "$err"
EOF
test_done
