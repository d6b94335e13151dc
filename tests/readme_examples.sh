#!/bin/sh
# The read-me's C, C++, Python and Pascal code is taken from the example
# programs, not typed a second time: every ```c, ```cpp, ```python or
# ```pascal block of README.md follows a line
#   <!-- excerpt: FILE REGION -->
# and is, line for line, the part of FILE (a path in the source tree)
# between the lines "/* readme: begin REGION */" and "/* readme: end REGION */"
# (or "// readme: ...", "# readme: ...", "{ readme: ... }"), which FILE
# holds once. The check itself is tried on
# copies of the read-me with a line of an excerpt changed and with a marker
# taken away.
# Usage: readme_examples.sh SOURCE-DIR
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/harness.sh"
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-examples.XXXXXX")
test_when_finished 'rm -rf "$work"'

# excerpt_faults README: one line for each code block of README that is not
# an excerpt as it should be; nothing when all are. (Blocks go to
# $work/blocks/block-N, the excerpt line before each, or "unmarked LINE", to
# block-N.from.)
excerpt_faults() {
  rm -rf "$work/blocks" && mkdir "$work/blocks"
  awk -v dir="$work/blocks" '
    inside && /^```/ { inside = 0; close(file); next }
    inside { print > file; next }
    /^```(c|cpp|c\+\+|python|pascal)[ \t]*$/ {
      n++; inside = 1; file = dir "/block-" n
      print (marker ? marker : "unmarked " NR) > (file ".from"); close(file ".from")
      printf "" > file
      next
    }
    /^<!-- excerpt: [^ ]+ [^ ]+ -->$/ { marker = $3 " " $4; next }
    /[^ \t]/ { marker = "" }
  ' "$1"
  _blocks=$(ls "$work/blocks" | grep -c '^block-[0-9]*$')
  [ "$_blocks" -gt 0 ] || echo "no C or C++ block at all"
  _n=0
  while [ "$_n" -lt "$_blocks" ]; do
    _n=$((_n + 1))
    read -r _file _region <"$work/blocks/block-$_n.from"
    if [ "$_file" = unmarked ]; then
      echo "block $_n (line $_region): no excerpt line before it"
      continue
    fi
    _begins=$(grep -c -x -E " *(/\\*|//|#|\\{) readme: begin $_region( \\*/| \\})?" "$source/$_file" 2>/dev/null)
    if [ "$_begins" != 1 ]; then
      echo "block $_n: $_file holds the region $_region ${_begins:-0} times"
      continue
    fi
    awk -v r="$_region" '
      $0 ~ "^ *(/[*]|//|#|[{]) readme: end " r "( [*]/| [}])?$" { inside = 0 }
      inside { print }
      $0 ~ "^ *(/[*]|//|#|[{]) readme: begin " r "( [*]/| [}])?$" { inside = 1 }
    ' "$source/$_file" >"$work/blocks/region-$_n"
    if ! cmp -s "$work/blocks/region-$_n" "$work/blocks/block-$_n"; then
      echo "block $_n differs from $_file's region $_region:"
      diff -u --label "$_file ($_region)" --label "README.md (block $_n)" \
        "$work/blocks/region-$_n" "$work/blocks/block-$_n" | head -n 20
    fi
  done
}

readme=$source/README.md
check_empty "the read-me's code blocks are excerpts of the examples, as they are" "$(excerpt_faults "$readme")"
check "the read-me has excerpts" yes "$(grep -q '^<!-- excerpt: ' "$readme" && echo yes)"

# The check on faulty copies: the first excerpt's first line changed, and
# its excerpt line taken away.
first=$(grep -n -m 1 '^<!-- excerpt: ' "$readme" | cut -d: -f1)
sed "$((first + 2))s/^/x/" "$readme" >"$work/changed.md"
check "a changed line of an excerpt is caught" "block 1 differs" \
  "$(excerpt_faults "$work/changed.md" | grep -o '^block 1 differs')"
sed "${first}d" "$readme" >"$work/unmarked.md"
check "a block without its excerpt line is caught" "no excerpt line before it" \
  "$(excerpt_faults "$work/unmarked.md" | grep -o 'no excerpt line before it' | head -n 1)"
test_done
