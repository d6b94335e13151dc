#!/bin/sh
# systemid-licence under faults: interrupted (SIGTERM at every call that
# creates, writes, flushes or links a file, through term_at_call.so, and
# after increasing delays) keygen leaves both keys or neither and issue -o a
# whole licence or none, never a temporary file; passphrases typed at a
# terminal (a pseudo-terminal) are not echoed, and read from standard input
# with --passphrase-file -; a FIFO given as an input is refused at once.
# Usage: licence_tool_faults_e2e.sh PATH-TO-systemid-licence PATH-TO-term_at_call.so
set -u
here=$(dirname "$0")
. "$here/../harness.sh"

tool=$1
shim=$2
# Under AddressSanitizer the shim, built without it, comes before the
# sanitizer's runtime in the list of preloaded libraries.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
export ASAN_OPTIONS
work=$(mktemp -d "${TMPDIR:-/tmp}/licence-faults.XXXXXX")
test_when_finished 'rm -rf "$work"'
id=02FC-0000-0001-564D-
pass="correct horse battery staple"

# listing DIR: the names in DIR, sorted, on one line.
listing() { (cd "$1" && ls -A | sort | tr '\n' ' '); }

# keygen_left DIR: what an interrupted keygen left in DIR: "neither",
# "both" (each non-empty, the private key mode 0600 and the pair's) or what
# else is there.
keygen_left() {
  _names=$(listing "$1")
  case $_names in
    "") echo neither ;;
    "k.pem k.pub ")
      if [ -s "$1/k.pem" ] && [ -s "$1/k.pub" ] &&
         [ "$(stat -c %a "$1/k.pem")" = 600 ] &&
         [ "$("$tool" fingerprint "$1/k.pem" 2>/dev/null)" = "$("$tool" fingerprint "$1/k.pub")" ]; then
        echo both
      else
        echo "a broken pair"
      fi ;;
    *) echo "$_names" ;;
  esac
}

# issue_left DIR: "none", "whole" (a licence show reads in full) or what
# else is there besides the keys.
issue_left() {
  _names=$(listing "$1")
  case $_names in
    "k.pem k.pub ") echo none ;;
    "k.pem k.pub l.txt ")
      if "$tool" show "$1/l.txt" >/dev/null 2>&1 && grep -q "^-----END SYSTEMID LICENCE-----" "$1/l.txt"; then
        echo whole
      else
        echo "a broken licence"
      fi ;;
    *) echo "$_names" ;;
  esac
}

# calls COMMAND...: how many calls term_at_call.so counts in a clean run.
calls() {
  rm -f "$work/count"
  LD_PRELOAD=$shim SYSID_TERM_AT_REPORT="$work/count" "$@" >/dev/null 2>&1
  cat "$work/count"
}

test_expect_success 'keygen killed inside each file call leaves both keys or neither' '
  mkdir "$work/clean" &&
  total=$(calls "$tool" keygen "$work/clean/k.pem" "$work/clean/k.pub") &&
  test "$total" -gt 3 &&
  bad=0 n=1 neither=0 both=0 &&
  while [ "$n" -le "$total" ]; do
    rm -rf "$work/k" && mkdir "$work/k" &&
    LD_PRELOAD=$shim SYSID_TERM_AT=$n "$tool" keygen "$work/k/k.pem" "$work/k/k.pub" >/dev/null 2>&1
    left=$(keygen_left "$work/k")
    case $left in
      neither) neither=$((neither + 1)) ;;
      both) both=$((both + 1)) ;;
      *) bad=$((bad + 1)); echo "call $n of $total: $left" ;;
    esac
    n=$((n + 1))
  done &&
  echo "$total calls: $neither left neither, $both both" &&
  test "$bad" = 0
'

test_expect_success 'issue -o killed inside each file call leaves a whole licence or none' '
  mkdir "$work/i" &&
  "$tool" keygen "$work/i/k.pem" "$work/i/k.pub" 2>/dev/null >&2 &&
  total=$(calls "$tool" issue --key "$work/i/k.pem" --product P --id $id -o "$work/clean/l.txt") &&
  test "$total" -gt 3 &&
  bad=0 n=1 none=0 whole=0 &&
  while [ "$n" -le "$total" ]; do
    rm -f "$work/i/l.txt" &&
    LD_PRELOAD=$shim SYSID_TERM_AT=$n "$tool" issue --key "$work/i/k.pem" --product P \
      --id $id -o "$work/i/l.txt" >/dev/null 2>&1
    left=$(issue_left "$work/i")
    case $left in
      none) none=$((none + 1)) ;;
      whole) whole=$((whole + 1)) ;;
      *) bad=$((bad + 1)); echo "call $n of $total: $left" ;;
    esac
    n=$((n + 1))
  done &&
  echo "$total calls: $none left none, $whole a whole licence" &&
  test "$bad" = 0
'

test_expect_success 'keygen and issue -o killed after increasing delays leave whole files' '
  bad=0 delay=0 &&
  mkdir -p "$work/d" &&
  "$tool" keygen "$work/d/k.pem" "$work/d/k.pub" 2>/dev/null >&2 &&
  for step in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do
    delay=$(printf "0.%03d" $((step * 2))) &&
    rm -rf "$work/k" && mkdir "$work/k" &&
    timeout -s TERM "$delay" "$tool" keygen "$work/k/k.pem" "$work/k/k.pub" >/dev/null 2>&1
    left=$(keygen_left "$work/k")
    case $left in neither|both) ;; *) bad=$((bad + 1)); echo "keygen after $delay s: $left" ;; esac
    rm -f "$work/d/l.txt" &&
    timeout -s TERM "$delay" "$tool" issue --key "$work/d/k.pem" --product P --id $id \
      -o "$work/d/l.txt" >/dev/null 2>&1
    left=$(issue_left "$work/d")
    case $left in none|whole) ;; *) bad=$((bad + 1)); echo "issue after $delay s: $left" ;; esac
  done &&
  test "$bad" = 0
'

test_expect_success python3 'keygen asks twice at a terminal, without echo, and issue asks once' '
  mkdir "$work/t" &&
  python3 "$here/pty_answer.py" "$work/t/keygen.log" "$pass" "$pass" -- \
    "$tool" keygen "$work/t/k.pem" "$work/t/k.pub" &&
  grep -q "Passphrase for the new private key" "$work/t/keygen.log" &&
  grep -q "The same passphrase again" "$work/t/keygen.log" &&
  ! grep -q "horse" "$work/t/keygen.log" &&
  grep -q "ENCRYPTED PRIVATE KEY" "$work/t/k.pem" &&
  python3 "$here/pty_answer.py" "$work/t/issue.log" "$pass" -- \
    "$tool" issue --key "$work/t/k.pem" --product P --id $id -o "$work/t/l.txt" &&
  grep -q "Passphrase for the private key" "$work/t/issue.log" &&
  ! grep -q "horse" "$work/t/issue.log" &&
  grep -q "^-----END SYSTEMID LICENCE-----" "$work/t/l.txt" &&
  { python3 "$here/pty_answer.py" "$work/t/wrong.log" "wrong horse battery" -- \
      "$tool" issue --key "$work/t/k.pem" --product P --id $id; test $? = 65; } &&
  { python3 "$here/pty_answer.py" "$work/t/differ.log" "$pass" "another horse battery" -- \
      "$tool" keygen "$work/t/k2.pem" "$work/t/k2.pub"; test $? = 65; } &&
  test ! -e "$work/t/k2.pem" && test ! -e "$work/t/k2.pub"
'

test_expect_success 'a passphrase from standard input, and none from a terminal-less run' '
  mkdir "$work/s" &&
  printf "%s\nsecond line\n" "$pass" |
    "$tool" keygen "$work/s/k.pem" "$work/s/k.pub" --passphrase-file - 2>"$work/s/err" &&
  grep -q "ENCRYPTED PRIVATE KEY" "$work/s/k.pem" &&
  ! grep -q Warning "$work/s/err" &&
  printf "%s\n" "$pass" |
    "$tool" issue --key "$work/s/k.pem" --passphrase-file - --product P --id $id >"$work/s/l.txt" &&
  grep -q "^-----END SYSTEMID LICENCE-----" "$work/s/l.txt" &&
  { "$tool" issue --key "$work/s/k.pem" --product P --id $id </dev/null 2>"$work/s/err2"; test $? = 65; } &&
  grep -q "no passphrase is given: give its file with --passphrase-file FILE" "$work/s/err2" &&
  "$tool" keygen "$work/s/p.pem" "$work/s/p.pub" </dev/null 2>"$work/s/err3" &&
  grep -q "Warning: the private key" "$work/s/err3"
'

test_expect_success 'a FIFO as an input is refused at once' '
  mkfifo "$work/fifo" &&
  for args in "show $work/fifo" "fingerprint $work/fifo" "pubkey $work/fifo" \
              "issue --key $work/fifo --product P --id $id"; do
    timeout 10 "$tool" $args >/dev/null 2>"$work/fifo.err"
    code=$?
    check "$args" 66 "$code" &&
    grep -q "not a regular file" "$work/fifo.err" || return 1
  done
'

test_done
