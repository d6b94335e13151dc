#!/bin/sh
# The licence tool's ledger with the real program: issues run at once
# against one ledger all land (or one is refused cleanly), the ledger stays
# sound; the default ledger is made owner-only under XDG_DATA_HOME; and a
# ledger that cannot be written fails the issue before any licence is.
# Usage: ledger_e2e.sh PATH-TO-systemid-licence
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
tool=$1
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
# (Never the user's own ledger: the harness gives HOME and XDG_DATA_HOME
# of the script's own.)
test_expect_success 'setup: a key pair' '
  mkdir "$work/out" &&
  "$tool" keygen "$work/private.pem" "$work/public.pem" >/dev/null
'

# The ledger's own check of its file.
integrity() {
  python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("PRAGMA integrity_check").fetchone()[0])' "$1"
}

runs=8
test_expect_success "issues run at once against one ledger: each lands or is refused cleanly" - <<\EOF
i=1 &&
while [ $i -le $runs ]; do
  (
    "$tool" issue --key "$work/private.pem" --product "Ledger Product" --licensee "Customer $i" \
      --id 02FC-0000-0001-564D- --ledger "$work/shared.sqlite3" -o "$work/out/$i.lic" \
      2>"$work/out/$i.err"
    echo $? >"$work/out/$i.code"
  ) &
  i=$((i + 1))
done &&
wait &&
landed=0 &&
i=1 &&
while [ $i -le $runs ]; do
  code=$(cat "$work/out/$i.code")
  case $code in
    0)
      landed=$((landed + 1))
      check "run $i: its licence" yes "$([ -s "$work/out/$i.lic" ] && echo yes)" || return 1 ;;
    74)
      check "run $i refused: one line" 1 "$(wc -l <"$work/out/$i.err")" &&
      check "run $i refused: no licence" no "$([ -e "$work/out/$i.lic" ] && echo yes || echo no)" || return 1 ;;
    *)
      check "run $i: exit status 0, or 74 when refused" "0 or 74" "$code: $(cat "$work/out/$i.err")" || return 1 ;;
  esac
  i=$((i + 1))
done &&
check "at least one run landed" yes "$([ $landed -ge 1 ] && echo yes)"
EOF

test_expect_success "the ledger lists each licence landed once, with its number, and stays sound" - <<\EOF
"$tool" ledger --ledger "$work/shared.sqlite3" --csv >"$work/listed.csv" &&
check "the ledger lists each licence written" $landed "$(($(wc -l <"$work/listed.csv") - 1))" &&
check "each number once" $landed "$(tail -n +2 "$work/listed.csv" | cut -d, -f1 | sort -u | wc -l)" &&
check "the numbers the licences carry" \
  "$(tail -n +2 "$work/listed.csv" | cut -d, -f1 | sort)" \
  "$(cat "$work"/out/*.lic | sed -n 's/^Licence: //p' | sort)" &&
check "the ledger is sound" ok "$(integrity "$work/shared.sqlite3")"
EOF

test_expect_success 'the default ledger: under XDG_DATA_HOME, its folder owner-only' '
  "$tool" issue --key "$work/private.pem" --product "Ledger Product" --id 02FC-0000-0001-564D- \
    -o "$work/default.lic" &&
  test -s "$XDG_DATA_HOME/systemid-licence/ledger.sqlite3" &&
  test "$(stat -c %a "$XDG_DATA_HOME/systemid-licence")" = 700 &&
  "$tool" ledger --csv | grep -q "^L-000001," &&
  test ! -e "$HOME/.local"
'

test_expect_success 'without XDG_DATA_HOME: under HOME/.local/share' '
  (unset XDG_DATA_HOME &&
   "$tool" issue --key "$work/private.pem" --product "Ledger Product" --id 02FC-0000-0001-564D- \
     -o "$work/home.lic") &&
  test -s "$HOME/.local/share/systemid-licence/ledger.sqlite3"
'

test_expect_success 'a ledger under a regular file: exit 74, one line, no licence' '
  echo "not a folder" >"$work/plain" &&
  { "$tool" issue --key "$work/private.pem" --product "Ledger Product" --id 02FC-0000-0001-564D- \
      --ledger "$work/plain/ledger.sqlite3" -o "$work/refused.lic" 2>"$work/refused.err";
    test $? -eq 74; } &&
  test "$(wc -l <"$work/refused.err")" -eq 1 &&
  test ! -e "$work/refused.lic"
'
test_done
