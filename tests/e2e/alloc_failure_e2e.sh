#!/bin/sh
# Running out of memory at every allocation: each function of libsystemid and
# each mode of systemid runs once to learn its answer and how many
# allocations it makes, then once for every N with the N-th allocation
# failing and once with every allocation from the N-th on failing
# (fail_alloc.so). Each outcome must be the answer of the clean run or the
# documented failure for running short: never a crash, never a wrong answer
# given as success.
# systemid-licence likewise, in every mode: its documented failure is exit
# status 70 and one line on stderr saying that memory ran short.
# The failure points are tried by a pool of processes, one per processor
# (nproc; $SYSID_ALLOC_JOBS sets another number), each in a folder of its
# own.
# Usage: alloc_failure_e2e.sh PATH-TO-fail_alloc.so PATH-TO-systemid PATH-TO-capi_alloc_driver
#        PATH-TO-systemid-licence
set -u
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../harness.sh"
. "$here/lib.sh"

if [ "${1:-}" != --inside ]; then
  test_require NAMESPACES
  work=$(mktemp -d)
  test_when_finished 'rm -rf "$work"'
  # Three physical adapters, one of them without an address, and a virtual
  # one that is not listed.
  adapter "$work/net" enp1s0 2 00:1a:2b:3c:4d:5e yes
  adapter "$work/net" wlp2s0 3 aa:bb:cc:dd:ee:ff yes
  adapter "$work/net" usb0 4 "" yes
  adapter "$work/net" lo 1 00:00:00:00:00:00 no
  (machine srv1 "$work/net" sh "$0" --inside "$work" "$@")
  test_handed_over $?
fi

# (The runs below are made in folders of their own: the paths made absolute.)
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
work=$(absolute "$2")
shim=$(absolute "$3")
systemid=$(absolute "$4")
driver=$(absolute "$5")
tool=$(absolute "$6")
jobs=${SYSID_ALLOC_JOBS:-$(nproc 2>/dev/null || echo 1)}
case $jobs in
  '' | 0 | *[!0-9]*)
    echo "FATAL: SYSID_ALLOC_JOBS must be a number of processes (1 or more), not \"$jobs\""
    exit 1 ;;
esac
# Each run is made in a folder holding out/, where the licence tool writes
# (the commands name it relative, so that every run's answer reads the same):
# the clean runs in $work, each job of the pool in one of its own ($scratch).
cd "$work" || exit 1
scratch=$work
short="ran short of memory"
leak_rules=$(cd "$here/../alloc" && pwd)/libcrypto.supp

# run N MODE COMMAND...: sets out, err and code for COMMAND with the N-th
# allocation failing (MODE once) or all from the N-th (MODE from); N 0
# fails none. The number of allocations counted is left in $scratch/count.
# With no_throw=1, a C++ throw after a failed allocation ends the program
# (fail_alloc.so's SYSID_FAIL_ALLOC_NO_THROW).
run() {
  _n=$1 _mode=$2
  shift 2
  rm -f "$scratch/count"
  # libcrypto leaks what it had allocated when one of its own later
  # allocations fails (seen in its set-up at start); the sanitizer's leak
  # check lets libcrypto's allocations go in those runs alone; it still
  # reports every leak of the clean run, and of what this project's code
  # allocates itself.
  leaks_allowed=
  [ "$_n" -gt 0 ] && leaks_allowed=yes
  # Under AddressSanitizer the shim comes before the sanitizer's runtime and
  # passes every allocation on to it.
  out=$(LD_PRELOAD=$shim SYSID_FAIL_ALLOC=$_n SYSID_FAIL_ALLOC_MODE=$_mode \
        SYSID_FAIL_ALLOC_NO_THROW=${no_throw:-0} \
        SYSID_FAIL_ALLOC_REPORT="$scratch/count" \
        ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}${leaks_allowed:+suppressions=$leak_rules:print_suppressions=0}" \
        "$@" 2>"$scratch/err")
  code=$?
  err=$(cat "$scratch/err")
}

# documented KIND: whether out, err and code are the documented answer of
# KIND when the process runs short.
documented() {
  case $1 in
    count) [ "$code" = 0 ] && [ "$out" = 0 ] ;;
    compose) [ "$code" = 0 ] && [ "$out" = "-1 []" ] ;;
    find) [ "$code" = 0 ] && [ "$out" = -2 ] ;;
    read) [ "$code" = 0 ] && [ "$out" = "4 null" ] ;;
    cli)
      # Exit status 2, the cause on stderr, nothing on stdout.
      [ "$code" = 2 ] && [ -z "$out" ] && case $err in *"$short"*) true ;; *) false ;; esac ;;
    tool)
      # systemid-licence: exit status 70 and one line on stderr saying so;
      # no file left behind (out/ is where it writes).
      [ "$code" = 70 ] && [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] &&
        case $err in *"$short"*) true ;; *) false ;; esac ;;
    verify)
      # verify: as the tool, or the outcome ADAPTERS_UNREADABLE (8), which
      # the licence check gives when it runs short, saying so.
      documented tool ||
        { [ "$code" = 8 ] && case $out in *memory*) true ;; *) false ;; esac; } ;;
  esac
}

# try_points JOB COMMAND...: the pool's job JOB (0 to jobs - 1) tries every
# jobs-th of the failure points in $points ("MODE:N" each), from the JOB-th
# on, in its own folder, and judges each: the clean run's answer ($_out,
# $_err, $_code) or the documented one of $_kind with nothing left in out/.
# A wrong outcome is described in $work/bad, in a file named by its point; the
# number of points tried is left in the job's folder (tried).
try_points() {
  _job=$1
  shift
  scratch=$work/jobs/$_job
  mkdir -p "$scratch" && cd "$scratch" || return
  _i=0 _tried=0
  for _point in $points; do
    if [ $((_i % jobs)) -eq "$_job" ]; then
      _mode=${_point%%:*} _n=${_point#*:}
      rm -rf out && mkdir out
      run "$_n" "$_mode" "$@"
      if { [ "$out" = "$_out" ] && [ "$code" = "$_code" ] && [ "$err" = "$_err" ]; } ||
         { documented "$_kind" && [ -z "$(ls -A out)" ]; }; then
        :
      else
        # Named so that the failures sort as they were tried: once, then from.
        case $_mode in once) _order=1 ;; *) _order=2 ;; esac
        printf '%s: allocation %s (%s) gave exit %s\n  stdout: %s\n  stderr: %s\n' \
          "$_label" "$_n" "$_mode" "$code" "$(echo "$out" | head -3)" "$(echo "$err" | head -3)" \
          >"$work/bad/$_order-$(printf '%010d' "$_n")"
      fi
      _tried=$((_tried + 1))
    fi
    _i=$((_i + 1))
  done
  echo "$_tried" >tried
}

# check_failures LABEL KIND COMMAND...: the clean run, then every failure point
# (with $stride set: every stride-th, and the last), tried by the pool.
runs=0
check_failures() {
  _label=$1 _kind=$2
  shift 2
  rm -rf out && mkdir out
  run 0 once "$@"
  _out=$out _err=$err _code=$code
  _count=$(cat "$work/count" 2>/dev/null || echo 0)
  if [ "$_count" -eq 0 ]; then
    check "$_label: allocations counted" "some" "none"
    return
  fi
  points=
  _points=0
  for _mode in once from; do
    _n=1
    while [ "$_n" -le "$_count" ]; do
      points="$points $_mode:$_n"
      _points=$((_points + 1))
      if [ "${stride:-1}" -gt 1 ] && [ "$_n" -lt "$_count" ] && [ $((_n + stride)) -gt "$_count" ]; then
        _n=$_count
      else
        _n=$((_n + ${stride:-1}))
      fi
    done
  done
  runs=$((runs + _points))
  rm -rf "$work/jobs" "$work/bad" && mkdir "$work/jobs" "$work/bad"
  _job=0
  while [ "$_job" -lt "$jobs" ]; do
    try_points "$_job" "$@" &
    _job=$((_job + 1))
  done
  wait
  _tried=0
  for _file in "$work"/jobs/*/tried; do
    [ -f "$_file" ] && _tried=$((_tried + $(cat "$_file")))
  done
  [ "$_tried" = "$_points" ] || check "$_label: failure points tried" "$_points" "$_tried"
  _bad=0
  for _file in "$work"/bad/*; do
    [ -f "$_file" ] || continue
    _bad=$((_bad + 1))
    [ "$_bad" -le 5 ] && cat "$_file"
  done
  check "$_label: wrong outcomes among $_count allocations, both ways" 0 "$_bad"
}

# The clean answers, checked against each other: the library must agree
# with systemid on this machine.
test_expect_success 'setup: the clean answers, the library agreeing with systemid' - <<\EOF
run 0 once "$systemid" --list &&
list=$out &&
check "systemid --list lists entry 0 and three adapters" 4 "$(echo "$list" | wc -l)" &&
own=$(echo "$list" | awk -F'\t' '$1 == 2 { print $3 }') &&
other=0000-5352-5631- &&
run 0 once "$systemid" --adapter 1 &&
one=$out &&
run 0 once "$driver" count &&
check "count" 4 "$out" &&
run 0 once "$driver" compose 1 &&
check "compose 1" "${#one} [$one]" "$out" &&
run 0 once "$driver" find "$own" &&
check "find the Id of entry 2" 2 "$out" &&
run 0 once "$driver" find "$other" &&
check "find another machine's Id" -1 "$out" &&
run 0 once "$driver" read &&
check "read" "0 4 SRV1
$list" "$out"
EOF

# The functions that read the machine must not answer running short by
# throwing: in a program whose C++ runtime could not set aside its reserve
# for exceptions, a throw while memory is short ends the program. So every
# throw after a failed allocation ends the driver here.
no_throw=1
test_expect_success 'systemid_count: every failing allocation' 'check_failures "systemid_count" count "$driver" count'
test_expect_success 'systemid_compose(1): every failing allocation' 'check_failures "systemid_compose(1)" compose "$driver" compose 1'
test_expect_success 'systemid_compose(0): every failing allocation' 'check_failures "systemid_compose(0)" compose "$driver" compose 0'
test_expect_success 'systemid_find(own Id): every failing allocation' 'check_failures "systemid_find(own Id)" find "$driver" find "$own"'
test_expect_success 'systemid_find(other Id): every failing allocation' 'check_failures "systemid_find(other Id)" find "$driver" find "$other"'
test_expect_success 'systemid_read: every failing allocation' 'check_failures "systemid_read" read "$driver" read'
no_throw=0
# The licence functions, on a licence for entry 2: running short anywhere in
# the check (the key, the signature, the verifier's self-test, the machine)
# must give the clean answer or ADAPTERS_UNREADABLE, never BAD_SIGNATURE,
# BAD_KEY, TAMPERED or NOT_THIS_COMPUTER; reading a field the value or -2,
# never -3. They make too many allocations for a process each: the driver
# tries every failure point, both ways, in one process ("sweep").
in_force=1780315200  # 2026-06-01T12:00:00Z
name=systemid-alloc-test.licence
# The handle: open and load give the clean run's handle, or -1 without a
# handle, or ADAPTERS_UNREADABLE with a reason; never another outcome, a
# handle with -1, or a handle leaked (LeakSanitizer in the linux-asan build).
# Each outcome reads the machine in its own way: the check (VALID, another
# computer) or only for the reason (another product). load: the variable's
# file is malformed, the user's folder holds the VALID one.
test_expect_success 'setup: licences for entry 2, for another product and for another computer' - <<\EOF
licence_keys "$work" "$here/../../docs/licence-format.md" &&
issue "$work" licence "Product: Alloc Test" "Issued: 2026-01-10" "Feature: export" "System-Id: $own" &&
issue "$work" other "Product: Other Product" "Issued: 2026-01-10" "System-Id: $own" &&
issue "$work" elsewhere "Product: Alloc Test" "Issued: 2026-01-10" "System-Id: $other" &&
issue "$work" revoked "Product: Alloc Test" "Licence: A-0001" "Issued: 2026-01-10" "System-Id: $own" &&
revocation_list "$work" list "Issued: 2026-05-01" "Sequence: 1" "Revoked: A-0001" \
  "Key-Id: $(key_id "$work")" &&
sed 's/^Issued: /Issued /' "$work/licence" >"$work/malformed" &&
mkdir -p "$XDG_CONFIG_HOME/systemid" &&
cp "$work/licence" "$XDG_CONFIG_HOME/systemid/$name"
EOF
# sweep LABEL CLEAN-ANSWER ARGS...: the driver's sweep of one call, its
# points shared among the pool (SYSID_SWEEP_SHARD): each job's driver makes
# the clean call and tries its share; their wrong answers are added up.
sweep() {
  _label=$1 _clean=$2
  shift 2
  rm -rf "$work/shards" && mkdir "$work/shards"
  _job=0
  while [ "$_job" -lt "$jobs" ]; do
    (
      scratch=$work/shards/$_job
      mkdir "$scratch" || exit
      SYSID_SWEEP_SHARD=$_job/$jobs
      export SYSID_SWEEP_SHARD
      run 0 once "$driver" sweep "$@"
      printf '%s\n' "$out" >"$scratch/answer"
      echo "$code" >"$scratch/code"
    ) &
    _job=$((_job + 1))
  done
  wait
  # The answer as one driver's: "CLEAN-RESULT COUNT WRONG", WRONG the sum;
  # the exit status the first that is not 0.
  _first= _wrong=0 _agree=yes code=0
  _job=0
  while [ "$_job" -lt "$jobs" ]; do
    _part=$(cat "$work/shards/$_job/answer" 2>/dev/null)
    _status=$(cat "$work/shards/$_job/code" 2>/dev/null || echo none)
    [ "$code" != 0 ] || code=$_status
    [ "$_job" -gt 0 ] || _first=${_part% *}
    [ "${_part% *}" = "$_first" ] || _agree=no
    case ${_part##* } in
      '' | *[!0-9]*) _agree=no ;;
      *) _wrong=$((_wrong + ${_part##* })) ;;
    esac
    [ -s "$work/shards/$_job/err" ] && cat "$work/shards/$_job/err"
    _job=$((_job + 1))
  done
  out="$_first $_wrong"
  if [ "$_agree" != yes ]; then
    printf '%s: the jobs answered:\n' "$_label"
    cat "$work"/shards/*/answer
    check "$_label: one clean answer and count in every job's answer" yes no
  fi
  _count=$(echo "$out" | awk '{ print $(NF - 1) }')
  runs=$((runs + 2 * ${_count:-0}))
  [ -z "$err" ] || echo "$err"
  check "$_label: the clean answer" "$_clean" "${out%% *}" &&
  check "$_label: allocations counted" yes "$([ "${_count:-0}" -gt 0 ] && echo yes)" &&
  check "$_label: wrong outcomes among its allocations, both ways" 0 "${out##* }" &&
  # Under LeakSanitizer a block left unreleased on any path ends the driver
  # with a status of its own.
  check "$_label: the driver's exit status" 0 "$code"
}
test_expect_success 'systemid_licence_check: every failing allocation' \
  'sweep "systemid_licence_check" 0 check "$work/licence" "$work/public.pem" "Alloc Test" "$in_force"'
test_expect_success 'systemid_licence_field: every failing allocation' \
  'sweep "systemid_licence_field" "6[export]" field "$work/licence" "$work/public.pem" Feature 0'
# The sweeps that verify a signature try every third point of the
# evaluation the check's sweep above tried whole (the one they share), so
# that the run stays within its time; those that verify none try all.
full_stride=${SYSID_SWEEP_STRIDE:-1}
export SYSID_SWEEP_STRIDE=$((full_stride * 3))
test_expect_success 'systemid_licence_open (VALID): every failing allocation, the entry and the feature' - <<\EOF
sweep "systemid_licence_open (VALID)" 0 open "$work/licence" "$work/public.pem" "Alloc Test" "$in_force" &&
check "systemid_licence_open: the entry and the feature" "0 2 6[export]" "$(echo "$out" | cut -d' ' -f1-3)"
EOF
test_expect_success 'systemid_licence_open (another product): every failing allocation' \
  'sweep "systemid_licence_open (another product)" 4 open "$work/other" "$work/public.pem" "Alloc Test" "$in_force"'
test_expect_success 'systemid_licence_open (another computer): every failing allocation' \
  'sweep "systemid_licence_open (another computer)" 1 open "$work/elsewhere" "$work/public.pem" "Alloc Test" "$in_force"'
# With the vendor's revocation list, verified before the licence: running
# short while it is checked is never TAMPERED (a list refused), nor VALID.
test_expect_success 'systemid_licence_open (REVOKED by the list): every failing allocation' - <<\EOF
SYSID_SWEEP_REVOCATIONS=$work/list &&
export SYSID_SWEEP_REVOCATIONS &&
test_when_finished 'unset SYSID_SWEEP_REVOCATIONS' &&
sweep "systemid_licence_open (REVOKED)" 15 open "$work/revoked" "$work/public.pem" "Alloc Test" "$in_force"
EOF
# load: the variable's file is malformed, the user's folder holds the VALID
# one; then the malformed one alone (the machine read for its reason), and
# no file anywhere. (A malformed file costs no signature check: the sweeps
# stay as long as the others.)
export LICENCE_FILE="$work/malformed"
test_expect_success 'systemid_licence_load (VALID second): every failing allocation, the file taken' - <<\EOF
sweep "systemid_licence_load (VALID second)" 0 load "$name" LICENCE_FILE "$work/public.pem" "Alloc Test" "$in_force" &&
case $out in
  *" [$XDG_CONFIG_HOME/systemid/$name] "*) check "systemid_licence_load: the file taken" yes yes ;;
  *) check "systemid_licence_load: the file taken" "$XDG_CONFIG_HOME/systemid/$name" "$out" ;;
esac
EOF
config_home=$XDG_CONFIG_HOME
XDG_CONFIG_HOME=$work/nowhere
SYSID_SWEEP_STRIDE=$full_stride
test_expect_success 'systemid_licence_load (none valid): every failing allocation' \
  'sweep "systemid_licence_load (none valid)" 6 load "$name" LICENCE_FILE "$work/public.pem" "Alloc Test" "$in_force"'
unset LICENCE_FILE
test_expect_success 'systemid_licence_load (no file): every failing allocation' \
  'sweep "systemid_licence_load (no file)" 13 load "$name" LICENCE_FILE "$work/public.pem" "Alloc Test" "$in_force"'
XDG_CONFIG_HOME=$config_home
test_expect_success 'systemid: every failing allocation' 'check_failures "systemid" cli "$systemid"'
test_expect_success 'systemid --list: every failing allocation' 'check_failures "systemid --list" cli "$systemid" --list'
test_expect_success 'systemid --list --json: every failing allocation' 'check_failures "systemid --list --json" cli "$systemid" --list --json'
test_expect_success 'systemid --adapter 1: every failing allocation' 'check_failures "systemid --adapter 1" cli "$systemid" --adapter 1'
test_expect_success 'systemid --adapter 0: every failing allocation' 'check_failures "systemid --adapter 0" cli "$systemid" --adapter 0'
test_expect_success 'systemid --check own Id: every failing allocation' 'check_failures "systemid --check own Id" cli "$systemid" --check "$own"'
test_expect_success 'systemid --check other Id: every failing allocation' 'check_failures "systemid --check other Id" cli "$systemid" --check "$other"'
test_expect_success 'systemid --help: every failing allocation' 'check_failures "systemid --help" cli "$systemid" --help'
test_expect_success 'systemid --version: every failing allocation' 'check_failures "systemid --version" cli "$systemid" --version'
# systemid-licence in every mode, on the licence above and keys of its own.
# Where a mode makes more allocations than a process each can be run for in
# reasonable time (keygen, issue: OpenSSL's start-up, key making and
# signing make thousands), every stride-th failure point is tried, both ways
# ($SYSID_TOOL_STRIDE, 37 unless set; 1 for all), and the last. (The first
# thousands, OpenSSL set up at start, every mode shares: with the modes'
# different counts the strides fall on different points of it.)
test_expect_success "setup: systemid-licence's keys, one with a passphrase, and a licence" - <<\EOF
mkdir "$work/keys" &&
"$tool" keygen "$work/keys/k.pem" "$work/keys/k.pub" 2>/dev/null >&2 &&
(umask 077 && printf '%s\n' "correct horse battery" >"$work/keys/pass") &&
"$tool" keygen "$work/keys/e.pem" "$work/keys/e.pub" --passphrase-file "$work/keys/pass" >/dev/null &&
"$tool" issue --key "$work/keys/k.pem" --product "Alloc Test" --id "$own" -o "$work/keys/l.txt"
EOF
tool_stride=${SYSID_TOOL_STRIDE:-37}
stride=$tool_stride
test_expect_success 'systemid-licence --version: every failing allocation' 'check_failures "systemid-licence --version" tool "$tool" --version'
test_expect_success 'systemid-licence --help: every failing allocation' 'check_failures "systemid-licence --help" tool "$tool" --help'
test_expect_success 'systemid-licence show: every failing allocation' 'check_failures "systemid-licence show" tool "$tool" show "$work/keys/l.txt"'
test_expect_success 'systemid-licence fingerprint public: every failing allocation' \
  'check_failures "systemid-licence fingerprint public" tool "$tool" fingerprint "$work/keys/k.pub"'
test_expect_success 'systemid-licence verify: every failing allocation' \
  'check_failures "systemid-licence verify" verify "$tool" verify --key "$work/keys/k.pub" \
     --product "Alloc Test" "$work/keys/l.txt"'
test_expect_success 'systemid-licence fingerprint private: every failing allocation' \
  'check_failures "systemid-licence fingerprint private" tool "$tool" fingerprint "$work/keys/k.pem"'
test_expect_success 'systemid-licence pubkey: every failing allocation' \
  'check_failures "systemid-licence pubkey" tool "$tool" pubkey "$work/keys/k.pem"'
test_expect_success 'systemid-licence pubkey encrypted: every failing allocation' \
  'check_failures "systemid-licence pubkey encrypted" tool "$tool" pubkey "$work/keys/e.pem" \
     --passphrase-file "$work/keys/pass"'
# (Recorded nowhere: the ledger's SQLite has failure points of its own,
# which the ledger's tests cover apart.)
test_expect_success 'systemid-licence issue: every failing allocation' \
  'check_failures "systemid-licence issue" tool "$tool" issue --key "$work/keys/k.pem" \
     --public-key "$work/keys/k.pub" --product "Alloc Test" --id "$own" --expires +1y \
     --no-ledger -o out/l.txt'
stride=$((tool_stride * 3))
test_expect_success 'systemid-licence keygen: every failing allocation' \
  'check_failures "systemid-licence keygen" tool "$tool" keygen out/k.pem out/k.pub'
stride=1
echo "$runs runs with failing allocations"
test_done
