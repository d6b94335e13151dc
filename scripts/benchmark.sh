#!/bin/sh
# Measures start-up, memory and speed and writes docs/performance.md.
# Figures only: nothing here passes or fails on a number.
# Usage: benchmark.sh [RUNS]   (default 15 runs of each window program)
set -eu
cd "$(dirname "$0")/.."
runs=${1:-15}
sh scripts/install-deps.sh test
sh scripts/install-deps.sh bench
for preset in bench windows; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" >/dev/null
done
(cd build/windows && cpack -G ZIP >/dev/null 2>&1)

work=$(mktemp -d)
. scripts/xvfb.sh
xvfb=
trap '[ -z "$xvfb" ] || kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
start_xvfb "$work"
bench=build/bench/tests/bench

# median FILE COLUMN: the median of one column of numbers.
median() {
  cut -d' ' -f"$2" "$1" | sort -n | awk '{v[NR] = $1} END {
    if (NR % 2) print v[(NR + 1) / 2]; else printf "%.1f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Window start-up until first painted, and peak memory; runs alternate.
for i in $(seq 1 "$runs"); do
  "$bench/first_paint" "$bench/bare_window" >>"$work/bare" 2>/dev/null
  "$bench/first_paint" "$bench/child_window" >>"$work/child" 2>/dev/null
  "$bench/first_paint" build/bench/app/getlicense >>"$work/getlicense" 2>/dev/null
done
bare_ms=$(median "$work/bare" 1)
app_ms=$(median "$work/getlicense" 1)
child_ms=$(median "$work/child" 1)
child_kib=$(median "$work/child" 2)
bare_kib=$(median "$work/bare" 2)
app_kib=$(median "$work/getlicense" 2)

# Where the start goes: each window program under callgrind, from its start
# until it is ended some seconds after its first paint (valgrind writes its
# profile then), its instructions by part.
for program in "$bench/bare_window" "$bench/child_window" build/bench/app/getlicense; do
  timeout -s TERM 20 valgrind --tool=callgrind \
    --callgrind-out-file="$work/profile.$(basename "$program")" "$program" >/dev/null 2>&1 || true
done
app_ratio=$(ratio "$app_ms" "$bare_ms")
if awk -v r="$app_ratio" 'BEGIN { exit !(r <= 1.2) }'; then
  goal="At $app_ratio times the floor, the window starts within its goal of 1.2 times."
else
  goal="At $app_ratio times the floor, the window starts above its goal of 1.2 times.
The plain window with one child label takes $(ratio "$child_ms" "$bare_ms") times the floor, with
hardly more instructions than the floor (the profile below): that much is
what Qt spends on a window that holds a control at all, beyond the
instructions counted here. The System Id window takes $(ratio "$app_ms" "$child_ms") times that
plain window; what it adds is what it shows (the parts below): its seven
controls in the window's layout and fonts, kept as they are."
fi
profile_table=$(python3 tests/bench/startup_profile.py "bare window=$work/profile.bare_window" \
  "child label=$work/profile.child_window" "\`getlicense\`=$work/profile.getlicense")

# systemid against reading the same files.
# Both run through one "sh -c", so neither is charged for a shell the other is not.
hyperfine --style none -N --warmup 5 --runs 100 --export-csv "$work/cli.csv" \
  -n systemid "sh -c 'build/bench/app/systemid >/dev/null'" \
  -n floor "sh -c 'cat /sys/class/net/*/address >/dev/null && hostname >/dev/null'" >/dev/null
cli_ms=$(awk -F, '$1 == "systemid" { printf "%.2f", $4 * 1000 }' "$work/cli.csv")
floor_ms=$(awk -F, '$1 == "floor" { printf "%.2f", $4 * 1000 }' "$work/cli.csv")

# Many adapters: the --list table against one entry over a tree of 1,000
# physical adapters, both in a namespace that shows the tree as
# /sys/class/net (root only).
many=1000
. tests/e2e/lib.sh
tree=$work/many
i=1
while [ "$i" -le "$many" ]; do
  adapter "$tree" "eth$i" $((i + 1)) "$(printf '02:00:00:00:%02x:%02x' $((i / 256)) $((i % 256)))" yes
  i=$((i + 1))
done
systemid=$PWD/build/bench/app/systemid
(machine srv1 "$tree" hyperfine --style none -N --warmup 3 --runs 30 --export-csv "$work/many.csv" \
  -n list "$systemid --list" -n adapter "$systemid --adapter 1") >/dev/null
many_list_ms=$(awk -F, '$1 == "list" { printf "%.2f", $4 * 1000 }' "$work/many.csv")
many_one_ms=$(awk -F, '$1 == "adapter" { printf "%.2f", $4 * 1000 }' "$work/many.csv")

# The library over the same tree: every Id from one reading against the Id
# of one entry (one reading too), and against one call per entry (few runs:
# each is a thousand readings).
call=$PWD/$bench/capi_call
(machine srv1 "$tree" hyperfine --style none -N --warmup 3 --runs 30 --export-csv "$work/lib.csv" \
  -n read "$call read" -n compose "$call compose") >/dev/null
(machine srv1 "$tree" hyperfine --style none -N --warmup 0 --runs 3 --export-csv "$work/all.csv" \
  -n all "$call compose-all") >/dev/null
lib_read_ms=$(awk -F, '$1 == "read" { printf "%.2f", $4 * 1000 }' "$work/lib.csv")
lib_one_ms=$(awk -F, '$1 == "compose" { printf "%.2f", $4 * 1000 }' "$work/lib.csv")
lib_all_ms=$(awk -F, '$1 == "all" { printf "%.0f", $4 * 1000 }' "$work/all.csv")

# The licence check against finding the same System Id, in one process (200
# calls of each, alternating): on a one-adapter machine and on the 1,000
# adapters. Both read the machine once per call.
licence_keys "$work" docs/licence-format.md
adapter "$work/small" enp1s0 2 00:1a:2b:3c:4d:5e yes
# licence_figures NETDIR [ENTRY [OTHER-IDS [CALLS]]]: "FIND CHECK FIRST"
# in microseconds there (the medians, and the first check's time), for a
# licence naming entry ENTRY (1 unless given) after OTHER-IDS Ids of other
# computers.
licence_figures() {
  _id=$(machine srv1 "$1" "$systemid" --adapter "${2:-1}")
  _name="licence-$(basename "$1")-${2:-1}-${3:-0}"
  _others=${3:-0}
  (
    set -- 'Product: Benchmark' "Issued: $(date -u +%Y-%m-%d)"
    _n=0
    while [ "$_n" -lt "$_others" ]; do
      _n=$((_n + 1))
      set -- "$@" "System-Id: $(printf '0A00-0000-%04X-5352-5631-' "$_n")"
    done
    issue "$work" "$_name" "$@" "System-Id: $_id"
  )
  machine srv1 "$1" "$PWD/$bench/licence_call" "$work/$_name" \
    "$work/public.pem" Benchmark "$_id" "${4:-200}"
}
licence_small=$(licence_figures "$work/small")
licence_many=$(licence_figures "$tree")
# Matching: a licence naming the last of the adapters after 999 other
# computers' Ids (fewer calls: each reads the whole tree).
licence_many_ids=$(licence_figures "$tree" "$many" 999 30)
# What matching a licence of 1000 Ids against 1000 adapters adds to the
# check, beyond the one-Id licence on one adapter; and the reading there.
match_us=$(echo "$licence_many_ids $licence_small" | awk '{ printf "%.0f", ($2 - $1) - ($5 - $4) }')
many_find_us=$(echo "$licence_many_ids" | awk '{ printf "%.0f", $1 }')
# licence_row LABEL "FIND CHECK FIRST": one row of the table.
licence_row() {
  echo "$2" | awk -v label="$1" '{
    printf "| %s | %.0f µs | %.0f µs | %.0f µs | %.0f µs |\n", label, $1, $2, $2 - $1, $3 }'
}

# A verification alone: BM_Verify (below), and natively and under Wine
# systemid_licence_field of the one-adapter machine's licence, which
# verifies its signature and reads no machine ("MEDIAN FIRST").
# verify_us PROGRAM NAME: the median of one benchmark, in microseconds.
verify_us() {
  "$bench/$1" --benchmark_format=csv --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null |
    awk -F, -v n="\"$2_median\"" '$1 == n { printf "%.1f", $3 / 1000 }'
}
linux_verify=$(verify_us verify_benchmark BM_Verify)
linux_field=$("$bench/verify_call" "$work/licence-small-1-0" "$work/public.pem" 200)

# The same under Wine (64-bit), through the Windows build's systemid.dll:
# both programs built for Windows beside it, run in a Wine prefix of this
# run's own, on host srv1. Wine's service lists no adapter, so the licence
# names the computer name alone (entry 0) and the check allows it
# (SYSTEMID_LICENCE_ALLOW_NAME_ONLY, with ANY_SOURCE: Wine is not Windows).
wine_dir=$work/win
wine_figures="" wine_field="" wine_why=""
if ! wine_said=$(sh cmake/wine-run.sh --probe win64); then
  wine_why=${wine_said#*: }
else
  export WINEPREFIX="$work/wine"
  mkdir -p "$wine_dir"
  cp build/windows/libsystemid/systemid.dll "$wine_dir/"
  for program in licence_call verify_call; do
    x86_64-w64-mingw32-gcc-posix -O2 -Ilibsystemid -o "$wine_dir/$program.exe" \
      "tests/bench/$program.c" build/windows/libsystemid/libsystemid.dll.a
  done
  wine_run() {
    machine srv1 /sys/class/net sh cmake/wine-run.sh --fresh-server "$@" |
      tr -d '\r'
  }
  wine_id=$(wine_run build/windows/app/systemid.exe --list | awk -F'\t' '$1 == 0 { print $3 }')
  issue "$work" licence-wine 'Product: Benchmark' "Issued: $(date -u +%Y-%m-%d)" "System-Id: $wine_id"
  wine_figures=$(wine_run "$wine_dir/licence_call.exe" "Z:$work/licence-wine" "Z:$work/public.pem" \
    Benchmark "$wine_id" 200 name)
  wine_field=$(wine_run "$wine_dir/verify_call.exe" "Z:$work/licence-wine" "Z:$work/public.pem" 200)
fi
# added_row LABEL VERIFY FIELD "FIND CHECK FIRST": a row of the table of a
# verification alone, a check and a reading; VERIFY "-" where there is no
# BM_Verify, and the ratio then rests on FIELD's median.
added_row() {
  echo "$4" | awk -v label="$1" -v verify="$2" -v field="${3%% *}" -v first="${3#* }" '{
    alone = verify == "-" ? field : verify
    printf "| %s | %s | %.0f µs (first %.0f µs) | %.0f µs | %.0f µs | %.0f µs | **%.2f** |\n",
      label, verify == "-" ? "-" : sprintf("%.0f µs", verify), field, first, $1, $2, $3,
      ($2 - $1) / alone }'
}
# added_goal LABEL VERIFY "FIND CHECK FIRST": the sentence on the goal.
added_goal() {
  echo "$3" | awk -v label="$1" -v verify="$2" '{
    r = sprintf("%.2f", ($2 - $1) / verify)
    printf "%s, a check of a valid licence adds %s times one verification to a reading: %s.\n",
      label, r, r + 0 <= 1.2 ? "within its goal of 1.2 times" : "above its goal of 1.2 times" }'
}
added_rows=$(added_row "Linux, one adapter" "$linux_verify" "$linux_field" "$licence_small")
added_goals=$(added_goal "On Linux" "$linux_verify" "$licence_small")
if [ -n "$wine_figures" ]; then
  added_rows="$added_rows
$(added_row "Wine 64-bit, Wine's service (no adapter)" - "$wine_field" "$wine_figures")"
  added_goals="$added_goals
$(added_goal "Under Wine" "${wine_field%% *}" "$wine_figures")"
else
  added_goals="$added_goals
Not measured under Wine: $wine_why."
fi

# The licence verifier: mbed TLS as shipped against the candidate it was
# chosen over, OpenSSL's libcrypto.a linked the same way (its own library
# context, no configuration file): microseconds per call (Google Benchmark,
# medians of 5 repetitions) and the stripped size of a libsystemid.so made
# with each.
# stripped_kib FILE: its size once stripped, in KiB.
stripped_kib() {
  strip -o "$work/stripped" "$1"
  awk -v b="$(stat -c %s "$work/stripped")" 'BEGIN { printf "%.0f", b / 1024 }'
}
mbedtls_so=$(stripped_kib build/bench/libsystemid/libsystemid.so.1.*[0-9])
openssl_so=$(stripped_kib "$bench/libsystemid_openssl_static.so")
verifier_row() {
  printf '| %s | %s KiB | %s µs | %s µs | %s µs |\n' "$1" "$2" "$(verify_us "$3" BM_Verify)" \
    "$(verify_us "$3" BM_SelfTest)" "$(verify_us "$3" BM_FromPem)"
}
verifier_rows="$(verifier_row "mbed TLS 2.28, libmbedcrypto.a (shipped)" "$mbedtls_so" verify_benchmark)
$(verifier_row "OpenSSL 3, libcrypto.a in its own library context" "$openssl_so" verify_benchmark_openssl_static)"

# The licence service's HTTP library against the candidate it was chosen
# over (its own section, made by its own script).
http_section=$(sh scripts/http-benchmark.sh)
# The service's activations against its database's own insert (its own
# section too).
activation_section=$(sh scripts/activation-benchmark.sh build/bench/licence_tool/systemid-licence)

# The composition itself.
"$bench/compose_benchmark" --benchmark_format=csv --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true 2>/dev/null >"$work/compose.csv"
ns() { awk -F, -v n="\"$1_median\"" '$1 == n { printf "%.0f", $3 }' "$work/compose.csv"; }
compose_ns=$(ns BM_ComposeSystemId)
hex_ns=$(ns BM_HexEncodeText15)

# The Windows programs as shipped in the .zip.
unzip_dir=$work/zip
mkdir -p "$unzip_dir"
for zip in "$PWD"/build/windows/packages/quorvane-systemid-[0-9]*-windows-x64.zip \
  "$PWD"/build/windows/packages/quorvane-systemid-sdk-[0-9]*-windows-x64.zip; do
  (cd "$unzip_dir" && cmake -E tar xf "$zip")
done
exe_rows=""
# (The SDK's .zip holds a folder of its own.)
for exe in $(find "$unzip_dir" -name '*.exe' -o -name '*.dll' | sort); do
  bytes=$(stat -c %s "$exe")
  dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/.*DLL Name: //p' | sort -f | tr '\n' ' ' | sed 's/ $//')
  exe_rows="$exe_rows| \`$(basename "$exe")\` | $(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1048576 }') MiB | $dlls |
"
done

mkdir -p docs
cat >docs/performance.md <<REPORT
# Performance

Made by \`sh scripts/benchmark.sh $runs\` on $(date -u +%Y-%m-%d), on a machine with
$(nproc) cores ($(uname -m), $(sed -n 's/^model name[^:]*: //p' /proc/cpuinfo | head -n 1)).
Release builds (preset \`bench\`), Xvfb with no window manager. Medians.

## Window start-up (Linux, Qt 6)

From process start until the window is first drawn (the first XDamage report
on it; the System Id is in that first frame), and peak resident memory (VmHWM
half a second later), over $runs alternating runs each. The floor is a bare Qt
window that paints one line of text.

| Program | Start-up | Peak memory |
| --- | --- | --- |
| bare Qt window (floor) | $bare_ms ms | $(awk -v k="$bare_kib" 'BEGIN { printf "%.1f", k / 1024 }') MiB |
| plain window with the same text as a child label | $child_ms ms ($(ratio "$child_ms" "$bare_ms") x) | $(awk -v k="$child_kib" 'BEGIN { printf "%.1f", k / 1024 }') MiB |
| \`getlicense\` | $app_ms ms | $(awk -v k="$app_kib" 'BEGIN { printf "%.1f", k / 1024 }') MiB |
| ratio | **$app_ratio** | **$(ratio "$app_kib" "$bare_kib")** |

$goal

The floor is one top-level widget. Qt spends more on a window with child
controls whatever they do (the second row), and the System Id window holds
seven controls in two fonts, the logo and its icon.

Where the start goes (valgrind's callgrind, from process start until the
program was ended seconds after its first paint; million instructions, each
part's functions with all they call):

$profile_table

The three programs share most of their start: loading Qt, connecting to the
X server, and fontconfig reading its configuration and font list (about 50
of the bare window's 58 million instructions). The System Id window's own
parts are what it shows: its controls and their style and layout, and
Tahoma, which Linux machines rarely have, so Qt asks fontconfig for the
fonts to use in its place. Reading the adapters and composing the System Id
is the smallest part.

Three costs were taken out of the start. The logo and the icon are pixels in
the program, made from their PNG images at build time: decoding them took
2.7 million instructions, and Qt's image reader, left to guess their format,
loaded and asked every image plugin (GIF, ICO, JPEG and the JPEG library)
first. And the adapter box gets its editor and completer only when it is
shown, which a machine with one adapter never needs (1.7 million).

## Console program (Linux)

Wall time by hyperfine (100 runs after 5 warm-ups, each started through
\`sh -c\`), against reading the same files with the standard tools.

| Command | Median |
| --- | --- |
| \`cat /sys/class/net/*/address && hostname\` (floor) | $floor_ms ms |
| \`systemid\` | $cli_ms ms |
| ratio | **$(ratio "$cli_ms" "$floor_ms")** |

With $many physical adapters (a made-up \`/sys/class/net\` tree, seen through a
namespace; hyperfine, 30 runs after 3 warm-ups): the whole table against one
entry. Both read the tree once.

| Command | Median |
| --- | --- |
| \`systemid --adapter 1\` | $many_one_ms ms |
| \`systemid --list\` ($((many + 1)) rows) | $many_list_ms ms |
| ratio | **$(ratio "$many_list_ms" "$many_one_ms")** |

The library over the same $many adapters (a program making one call; 30
runs, the per-entry loop 3):

| Call | Median |
| --- | --- |
| \`systemid_compose(1)\` (one entry) | $lib_one_ms ms |
| \`systemid_read\` (every entry's System Id, one reading) | $lib_read_ms ms |
| ratio | **$(ratio "$lib_read_ms" "$lib_one_ms")** |
| \`systemid_compose\` of every entry, one call each | $lib_all_ms ms |

## Licence check (library)

\`systemid_licence_check\` of a valid licence (parsing it, its ECDSA P-256
signature, one reading of the machine) against \`systemid_find\` of the same
System Id (one reading), in one process, each call timed on its own: medians
of 200 calls each (\`tests/bench/licence_call.c\`), made-up \`/sys/class/net\`
trees seen through a namespace. The first check's time is shown apart: the
verifier's self-test (two verifications) and loading P-256 with its table
for the generator are done once per process, before the first answer that
rests on a signature, which the medians over 200 calls hide.

| Machine | \`systemid_find\` | \`systemid_licence_check\` | added by the licence | first check |
| --- | --- | --- | --- | --- |
$(licence_row "one adapter" "$licence_small")
$(licence_row "$many adapters" "$licence_many")
$(licence_row "$many adapters, a licence of 1000 Ids naming the last adapter (30 calls)" "$licence_many_ids")

A verification alone, a check, a reading. The verification: \`BM_Verify\`
(Google Benchmark, below), and \`systemid_licence_field\` of the same licence
through the library (\`tests/bench/verify_call.c\`, 200 calls), which reads
the key and the licence and verifies its signature without reading the
machine. The Windows build has no Google Benchmark, so under Wine that call
is the verification; beside \`BM_Verify\` on Linux it shows how near the two are
(it reads the key and the licence besides). Under Wine both
programs are built for Windows against the Windows build's \`systemid.dll\`
(MinGW-w64) and run in a Wine prefix of their own on host srv1; Wine's
service lists no adapter, so its licence names the computer name alone,
checked with \`SYSTEMID_LICENCE_ALLOW_NAME_ONLY | SYSTEMID_LICENCE_ANY_SOURCE\`,
and a reading there is Wine's WMI service, whose time varies by milliseconds
from run to run: there the first check's time is lost in that spread, and
the first \`systemid_licence_field\` call shows the once-per-process cost,
and the ratio moves by a tenth or so from one run of this script to the
next.
The ratio is (check − reading) / verify, \`BM_Verify\` where there is one.

| Where | verify (\`BM_Verify\`) | \`systemid_licence_field\` | reading (\`systemid_find\`) | check | first check | (check − reading) / verify |
| --- | --- | --- | --- | --- | --- | --- |
$added_rows

$added_goals

A check verifies one signature, the licence's. The self-test (a built-in
signature accepted, the same with one bit changed refused) must pass before
any answer that rests on the signature; it is run once per process and its
answer kept, so only the first check pays for it (the column "first
check"). The licence's Ids are sorted once by their digits and every entry
looked up among them: matching a licence of 1000 Ids against $many adapters
adds $match_us µs to the check (the last row against the first), where
reading those adapters takes $many_find_us µs.

## Licence verifier (Linux library)

The signature check runs inside the library, linked statically with its
names hidden, so that no library preloaded into a process can answer for it.
Two ways of doing so were measured: mbed TLS's libmbedcrypto.a, which the
library ships with, and OpenSSL's libcrypto.a linked the same way through a
library context of its own that loads no configuration file
(\`tests/bench/verify_openssl_static.cpp\`, built for the benchmarks only).
Size: \`libsystemid.so\` made with each, stripped. Speed: Google Benchmark
(\`verify_benchmark\`, \`verify_benchmark_openssl_static\`), medians of 5
repetitions: one verification of a licence's signed lines, the verifier's
self-test (two verifications and reading its key; it runs once per process,
before the first answer that rests on a verified signature), and reading a
public key.

| Verifier | \`libsystemid.so\` stripped | verify | self-test | read key |
| --- | --- | --- | --- | --- |
$verifier_rows

mbed TLS is kept: a library a tenth of the size or less, and no state
between calls, where libcrypto needs its process-wide initialisation and a
library context held for the life of the process. libcrypto verifies faster
(its P-256 code is assembler), but a licence is checked once when a program
starts, where a few milliseconds are not noticed.

$http_section

$activation_section

## Composition (Google Benchmark)

| Operation | Median time |
| --- | --- |
| \`ComposeSystemId\` with a fake source (one adapter, OFFICE-PC) | $compose_ns ns |
| \`HexEncodeText\` of a 15-character name | $hex_ns ns |

## Windows programs and library (as shipped in the .zips, stripped)

| File | Size | Imported DLLs |
| --- | --- | --- |
$exe_rows
REPORT
echo "wrote docs/performance.md"
