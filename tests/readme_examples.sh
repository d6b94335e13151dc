#!/bin/sh
# The read-me and the pages of docs/ as a reader uses them:
# - every relative link and image names a file or folder of the source tree,
#   and a "#anchor" a heading of the page it names (a broken one fails);
# - every fenced code block runs as printed, each on its own, not the
#   example program it may come from:
#     ```c, ```cpp: compiled (warnings are errors) and linked against this
#       build's libsystemid; ```pascal: compiled with Free Pascal;
#       ```python: run with bindings/python; each is a whole program;
#     ```sh: run with `sh -e`, the blocks of one page in order in one empty
#       folder of their own, with this build's systemid and systemid-licence
#       first on the PATH and HOME and the XDG folders in the test's own;
#     ```text, ```csv and blocks without a language are data, not run.
#   A program that holds the placeholder key line (PASTE-YOUR-PUBLIC-KEY-HERE)
#   loads designer.licence for "Quorvane Designer" through DESIGNER_LICENCE
#   and prints "Licensed to LICENSEE." (exit 0) or the reason (exit 1). It
#   is run as printed (the placeholder is no key: BAD_KEY), and with the
#   placeholder line replaced by a key of the test's own against licences
#   issued here: each must give the outcome `systemid-licence verify` gives
#   for the same licence on this computer, and the reason must begin with
#   that outcome's sentence. A second key line, PASTE-YOUR-OLD-PUBLIC-KEY-HERE
#   (a key ring), is replaced by another key of the test's own, and a licence
#   of that key must be valid too. Any other program must exit 0.
# A line just before a block, as the pages' readers never see it:
#   <!-- not run: WHY -->        the block must not run here: it installs
#                                packages, runs the whole suite, or needs
#                                what a test machine has not (a certificate,
#                                an installed package); WHY is required
#   <!-- file: NAME -->          the block is written to NAME in the page's
#                                folder, for the blocks after it
#   <!-- exit status LOW-HIGH: WHY -->  a shell block that exits so on purpose
#   <!-- doc-test: NAME -->      docs/licence-format.md's blocks, run by
#                                tests/e2e/licence_doc_e2e.sh against openssl
# The checks of links and languages are tried on faulty copies of a page too.
#
# Usage: readme_examples.sh SOURCE-DIR [SYSTEMID SYSTEMID-LICENCE LIBSYSTEMID.so]
# (without the programs, as in a sanitizer build, whose library loads only
# into programs built with the sanitizers, the blocks are not run).
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
source=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-examples.XXXXXX")
test_when_finished 'rm -rf "$work"'
placeholder=PASTE-YOUR-PUBLIC-KEY-HERE
old_placeholder=PASTE-YOUR-OLD-PUBLIC-KEY-HERE
pages=$(cd "$source" && ls README.md docs/*.md)

# split PAGE DIR: each fenced block of PAGE (a path in the source tree) to
# DIR/N, with DIR/N.info: "LINE LANGUAGE KIND ARGUMENT", KIND being run,
# not-run, file, exit or doc-test (the marker line before it). A fence may be
# indented (in a list); the block loses that indentation.
split() {
  rm -rf "$2" && mkdir -p "$2"
  awk -v dir="$2" '
    function marker_of(line) {
      if (match(line, /^ *<!-- not run:.*-->$/)) { sub(/^ *<!-- not run: */, "", line); sub(/ *-->$/, "", line); return "not-run " (line == "" ? "-" : "x") }
      if (match(line, /^ *<!-- file: [^ ]+ -->$/)) { split(line, f, " "); return "file " f[3] }
      if (match(line, /^ *<!-- exit status [0-9]+-[0-9]+: .*[^ ] *-->$/)) { split(line, f, " "); sub(/:$/, "", f[4]); return "exit " f[4] }
      if (match(line, /^ *<!-- doc-test: [^ ]+ -->$/)) { split(line, f, " "); return "doc-test " f[3] }
      return ""
    }
    inside && $0 ~ "^" indent "```[ \t]*$" { inside = 0; close(file); next }
    inside { line = $0; if (substr(line, 1, length(indent)) == indent) line = substr(line, length(indent) + 1); print line > file; next }
    /^ *```/ {
      n++; inside = 1; file = dir "/" n
      indent = $0; sub(/```.*/, "", indent)
      language = $0; sub(/^ *```/, "", language); sub(/[ \t]+$/, "", language)
      if (language == "") language = "none"
      print NR, language, (marker == "" ? "run -" : marker) > (file ".info"); close(file ".info")
      printf "" > file
      marker = ""
      next
    }
    { m = marker_of($0); if (m != "") marker = m; else if ($0 ~ /[^ \t]/) marker = "" }
  ' "$source/$1"
}

# slugs PAGE: the anchors of PAGE's headings, one a line, as the code host
# makes them (lower case, punctuation but - and _ dropped, spaces made -).
slugs() {
  awk '/^```/ { inside = !inside } !inside && /^#+ / { sub(/^#+ +/, ""); print }' "$1" |
    tr 'A-Z' 'a-z' | sed -e 's/[^a-z0-9 _-]//g' -e 's/ /-/g'
}

# page_faults PAGE: one line for each broken link of PAGE and each block in a
# language this test does not know or marked "not run" without a reason;
# nothing when there is none.
page_faults() {
  _dir=$(dirname "$1")
  awk '/^ *```/ { inside = !inside; next } !inside { gsub(/`[^`]*`/, ""); print }' "$source/$1" |
    grep -o '\]([^)]*)' | sed -e 's/^](//' -e 's/)$//' -e 's/ .*//' |
    while read -r _link; do
      case $_link in http://* | https://* | mailto:*) continue ;; esac
      _path=${_link%%#*}
      _anchor=${_link#"$_path"}
      _anchor=${_anchor#\#}
      if [ -z "$_path" ]; then _file=$source/$1; else _file=$source/$_dir/$_path; fi
      if [ ! -e "$_file" ]; then
        echo "$1: the link $_link names no file"
      elif [ -n "$_anchor" ] && ! slugs "$_file" | grep -qx -- "$_anchor"; then
        echo "$1: the link $_link names no heading of $(basename "$_file")"
      fi
    done
  split "$1" "$work/faults"
  for _info in "$work"/faults/*.info; do
    [ -f "$_info" ] || continue
    read -r _line _language _kind _argument <"$_info"
    case $_language in
      c | cpp | pascal | python | sh | text | csv | none) ;;
      *) echo "$1 line $_line: a block in $_language, which this test does not run" ;;
    esac
    [ "$_kind $_argument" != "not-run -" ] || echo "$1 line $_line: \"not run\" without a reason"
  done
}

for page in $pages; do
  check_empty "$page: its links and blocks are sound" "$(page_faults "$page")"
done
check "the pages hold code blocks" yes \
  "$(cd "$source" && cat $pages | grep -q '^ *```\(c\|sh\|python\)$' && echo yes)"

# The checks on faulty copies of the read-me, in a tree of links to the
# source tree's files with copies of the pages.
mkdir -p "$work/tree/docs"
for entry in "$source"/* "$source"/docs/*; do
  case $entry in "$source/docs" | *.md) continue ;; esac
  ln -s "$entry" "$work/tree/${entry#"$source/"}"
done
cp "$source"/docs/*.md "$work/tree/docs/"
cp "$source/README.md" "$work/tree/faulty.md"
faulty() {
  _saved=$source
  source=$work/tree
  page_faults faulty.md
  source=$_saved
}
printf '%s\n' '' 'See [the guide](docs/no-such-page.md).' >>"$work/tree/faulty.md"
check "a link to a missing page is caught" "faulty.md: the link docs/no-such-page.md names no file" \
  "$(faulty | grep -F no-such-page)"
cp "$source/README.md" "$work/tree/faulty.md"
printf '%s\n' '' 'See [there](docs/vendors.md#no-such-heading).' >>"$work/tree/faulty.md"
check "a link to a missing heading is caught" \
  "faulty.md: the link docs/vendors.md#no-such-heading names no heading of vendors.md" \
  "$(faulty | grep -F no-such-heading)"
cp "$source/README.md" "$work/tree/faulty.md"
printf '%s\n' '' '```C' 'int main(void) { return 0; }' '```' '' '<!-- not run: -->' '```sh' 'true' '```' \
  >>"$work/tree/faulty.md"
check "a block in an unknown language, and one not run without a reason, are caught" 2 \
  "$(faulty | grep -c -e 'in C, which' -e 'without a reason')"

if [ $# -lt 4 ]; then
  test_skip_all "the blocks are not run without this build's programs (a sanitizer build)"
fi
systemid=$(realpath "$2")
licence_tool=$(realpath "$3")
mkdir -p "$work/bin" "$work/lib" "$work/home/config" "$work/home/data"
ln -s "$systemid" "$work/bin/systemid"
ln -s "$licence_tool" "$work/bin/systemid-licence"
ln -s "$(realpath "$4")" "$work/lib/libsystemid.so.1"
ln -s "$(realpath "$4")" "$work/lib/libsystemid.so"
PATH=$work/bin:$PATH
LD_LIBRARY_PATH=$work/lib
HOME=$work/home
XDG_CONFIG_HOME=$work/home/config
XDG_DATA_HOME=$work/home/data
PYTHONPATH=$source/bindings/python
export PATH LD_LIBRARY_PATH HOME XDG_CONFIG_HOME XDG_DATA_HOME PYTHONPATH
unset DESIGNER_LICENCE

# The test's key, its licences for this computer (every adapter's Id, or the
# computer name's alone when it has none), and each outcome's sentence.
keys=$work/keys
mkdir -p "$keys"
(umask 077 && printf 'a passphrase of the test\n' >"$keys/passphrase")
systemid-licence keygen "$keys/private.pem" "$keys/public.pem" --passphrase-file "$keys/passphrase" \
  >/dev/null || test_skip_all "systemid-licence keygen failed"
ids=$(systemid --list | awk -F '\t' '$1 > 0 && $2 != "" { printf " --id %s", $3 }')
[ -n "$ids" ] || ids=" --id $(systemid --list | awk -F '\t' '$1 == 0 { print $3 }')"
# issue NAME PRODUCT OPTION...: a licence for this computer, to $keys/NAME
issue() {
  _name=$1 _product=$2
  shift 2
  systemid-licence issue --key "$keys/private.pem" --passphrase-file "$keys/passphrase" --no-ledger \
    --product "$_product" --licensee "Example GmbH" $ids "$@" -o "$keys/$_name" 2>/dev/null
}
issue current.licence "Quorvane Designer" --expires +1y
issue updates-ended.licence "Quorvane Designer" --updates-until 2026-06-01
issue other-product.licence "Quorvane Viewer"
check "the test's licences are issued" 3 "$(ls "$keys"/*.licence | grep -c .)"
# The key before it, for the programs that hold a ring, and its licence.
systemid-licence keygen "$keys/old-private.pem" "$keys/old-public.pem" >/dev/null 2>&1 &&
  systemid-licence issue --key "$keys/old-private.pem" --no-ledger --product "Quorvane Designer" \
    --licensee "Example GmbH" $ids -o "$keys/old-key.licence" 2>/dev/null ||
  test_skip_all "the old key's licence could not be issued"
cat >"$work/sentence.c" <<'EOF'
#include <stdio.h>
#include <stdlib.h>
#include <systemid.h>
int main(int argc, char **argv) { return argc == 2 && puts(systemid_licence_outcome_text(atoi(argv[1]))) >= 0 ? 0 : 1; }
EOF
cc -I"$source/libsystemid" -o "$work/sentence" "$work/sentence.c" -L"$work/lib" -lsystemid ||
  test_skip_all "no C compiler to build the blocks with"
# expected LICENCE: "STATUS SENTENCE" of `systemid-licence verify` for
# LICENCE (a file; "" for none found) with the test's key.
expected() {
  if [ -n "$1" ]; then
    systemid-licence verify --key "$keys/public.pem" --product "Quorvane Designer" \
      --release-date 2026-12-01 "$1" >/dev/null 2>&1
    _status=$?
  else
    _status=13 # NOT_FOUND: verify is given a file, the library looked for one
  fi
  echo "$_status $("$work/sentence" "$_status")"
}

# with_key PROGRAM: PROGRAM with the placeholder line made the lines of the
# test's public key, in the placeholder line's own quoting.
with_key() {
  sed -e '/^-----/d' "$keys/public.pem" >"$work/key-lines"
  sed -e '/^-----/d' "$keys/old-public.pem" >"$work/old-key-lines"
  awk -v token="$placeholder" -v lines="$work/key-lines" \
    -v old_token="$old_placeholder" -v old_lines="$work/old-key-lines" '
    index($0, old_token) {
      while ((getline key < old_lines) > 0) { line = $0; sub(old_token, key, line); print line }
      close(old_lines); next
    }
    index($0, token) {
      while ((getline key < lines) > 0) { line = $0; sub(token, key, line); print line }
      close(lines); next
    }
    { print }' "$1"
}

# build LANGUAGE SOURCE OUT: OUT, a command that runs the block (compiled
# when it is C, C++ or Pascal); its output on failure.
build() {
  case $1 in
    c) cc -std=c11 -Wall -Wextra -Werror -I"$source/libsystemid" -o "$3" "$2" -L"$work/lib" -lsystemid ;;
    cpp) c++ -std=c++17 -Wall -Wextra -Werror -I"$source/libsystemid" -o "$3" "$2" -L"$work/lib" -lsystemid ;;
    pascal)
      rm -rf "$3.d" && mkdir "$3.d" && cp "$2" "$3.d/program.pas" &&
        fpc -vw -Sew -Fu"$source/bindings/pascal" -Fl"$work/lib" -FE"$3.d" -FU"$3.d" "$3.d/program.pas" \
          >"$3.d/fpc.log" 2>&1 && mv "$3.d/program" "$3" || { cat "$3.d/fpc.log"; return 1; } ;;
    python) printf '#!/bin/sh\nexec python3 "%s"\n' "$2" >"$3" && chmod +x "$3" ;;
  esac
}

# run_licensed PROGRAM LICENCE: "STATUS FIRST-LINE" of PROGRAM, run with
# DESIGNER_LICENCE naming LICENCE ("": unset): the first line of stdout
# when it exits 0, else of stderr.
run_licensed() {
  if [ -n "$2" ]; then
    (cd "$work/run" && DESIGNER_LICENCE=$2 "$1" >"$work/out" 2>"$work/err")
  else
    (cd "$work/run" && "$1" >"$work/out" 2>"$work/err")
  fi
  _status=$?
  if [ "$_status" -eq 0 ]; then echo "0 $(head -n 1 "$work/out")"; else echo "$_status $(head -n 1 "$work/err")"; fi
}

mkdir -p "$work/run"
programs=0
for page in $pages; do
  split "$page" "$work/blocks"
  shell=$work/shell/$page
  mkdir -p "$shell"
  n=0
  while [ -f "$work/blocks/$((n + 1)).info" ]; do
    n=$((n + 1))
    block=$work/blocks/$n
    read -r line language kind argument <"$block.info"
    what="$page, the $language block at line $line"
    case $kind in
      not-run | doc-test) continue ;;
      file) cp "$block" "$shell/$argument"; continue ;;
    esac
    case $language in
      sh)
        (cd "$shell" && sh -e "$block") >"$block.log" 2>&1
        status=$?
        low=0 high=0
        [ "$kind" != exit ] || { low=${argument%-*} high=${argument#*-}; }
        if [ "$status" -ge "$low" ] && [ "$status" -le "$high" ]; then ok=yes; else ok="exit status $status: $(tail -n 3 "$block.log")"; fi
        check "$what runs" yes "$ok"
        continue ;;
      c | cpp | pascal | python) ;;
      *) continue ;;
    esac
    if [ "$language" = pascal ] && ! test_skip_unless fpc "$what"; then continue; fi
    programs=$((programs + 1))
    suffix=$language
    [ "$language" != python ] || suffix=py
    cp "$block" "$block.$suffix"
    if ! grep -q "$placeholder" "$block"; then
      test_expect_success "$what builds and exits 0" '
        build "$language" "$block.$suffix" "$block.program" &&
          (cd "$work/run" && "$block.program")
      '
      continue
    fi
    test_expect_success "$what builds as printed" '
      build "$language" "$block.$suffix" "$block.program"
    ' || continue
    # As printed, the placeholder is no key: the licence is not looked at.
    check "$what, as printed, refuses its placeholder key" "1 $("$work/sentence" 7)" \
      "$(run_licensed "$block.program" "$keys/current.licence")"
    with_key "$block" >"$block.keyed.$suffix"
    test_expect_success "$what builds with a key in place of the placeholder" '
      build "$language" "$block.keyed.$suffix" "$block.keyed"
    ' || continue
    for licence in current.licence updates-ended.licence other-product.licence ""; do
      expect=$(expected "${licence:+$keys/$licence}")
      if [ "${expect%% *}" = 0 ]; then expect="0 Licensed to Example GmbH."; else expect="1 ${expect#* }"; fi
      check "$what gives verify's outcome for ${licence:-no licence file}" "$expect" \
        "$(run_licensed "$block.keyed" "${licence:+$keys/$licence}")"
    done
    if grep -q "$old_placeholder" "$block"; then
      # As the current key's licence on this computer, whatever it is.
      expect=$(expected "$keys/current.licence")
      if [ "${expect%% *}" = 0 ]; then expect="0 Licensed to Example GmbH."; else expect="1 ${expect#* }"; fi
      check "$what takes a licence of the ring's old key as one of the current key" "$expect" \
        "$(run_licensed "$block.keyed" "$keys/old-key.licence")"
    fi
  done
done
# Whatever this computer is, these outcomes do not depend on it.
check "a licence whose updates ended is UPDATES_ENDED for verify" 12 \
  "$(expected "$keys/updates-ended.licence" | cut -d ' ' -f 1)"
check "a licence for another product is OTHER_PRODUCT for verify" 4 \
  "$(expected "$keys/other-product.licence" | cut -d ' ' -f 1)"
check "the pages hold C, C++ and Python programs" yes "$([ "$programs" -ge 3 ] && echo yes)"

# A failing shell block is caught: the sales page with its keys made twice
# (keygen never overwrites).
split docs/sales.md "$work/blocks"
mkdir "$work/twice"
(cd "$work/twice" && sh -e "$work/blocks/1" && sh -e "$work/blocks/1") >/dev/null 2>&1
check "a shell block that fails is seen to fail" 73 "$?"
test_done
