#!/bin/sh
# Licences on a machine made up of borrowed kernel files (Linux): in network,
# UTS and mount namespaces of its own (and a user namespace where it says
# so), host "victim", with
# - the sysfs address file of a veth whose address is the licensed one
#   (from the namespace's own sysfs) bind-mounted over a physical adapter's,
# - /proc/self/uid_map, gid_map and setgroups bind-mounted with files that
#   read as the initial user namespace's: procfs files (a process's comm set
#   to "0 0 4294967295" or "allow") or regular files.
# Each file is genuine, but not on the mount of the folder it is read from,
# so the check must say UNTRUSTED_MACHINE (9), not VALID, through the shared
# library, libsystemid.a and systemid-licence verify. With
# SYSTEMID_LICENCE_ANY_SOURCE the same machines are VALID (so the borrowed
# files do give the licensed machine), and a namespace machine that borrows
# nothing is VALID without the flag too where it runs in the initial user
# namespace.
# Usage: licence_borrowed_e2e.sh SYSTEMID LICENCE_DRIVER LICENCE_DRIVER_STATIC SYSTEMID_LICENCE
set -u
licensed_mac=00:1a:2b:3c:4d:5e

if [ "${1-}" = --inside ]; then
  # --inside CASE-DIR ADDRESS IDMAPS ADAPTER WORK SHARED STATIC TOOL, in the
  # namespaces: prints "FLAGS PROGRAM OUTCOME" for each flag and program.
  dir=$2 address=$3 idmaps=$4 adapter=$5 work=$6 shared=$7 static=$8 tool=$9
  holders=""
  trap 'for pid in $holders; do kill "$pid"; done' EXIT
  hostname victim || exit 125
  if [ "$address" = veth ]; then
    ip link add sysid0 type veth peer name sysid1 &&
      ip link set sysid0 address $licensed_mac &&
      mkdir "$dir/sys" && mount -t sysfs none "$dir/sys" &&
      mount --bind "$dir/sys/class/net/sysid0/address" "/sys/class/net/$adapter/address" ||
      exit 125
  fi
  # hold TEXT: a process whose /proc/PID/comm reads TEXT, as $held.
  hold() {
    (printf '%s' "$1" >/proc/self/comm && read -r _ <"$dir/hold") >/dev/null 2>&1 &
    held=$!
    holders="$holders $held"
    n=0
    while [ "$(cat "/proc/$held/comm" 2>/dev/null)" != "$1" ] && [ $n -lt 100000 ]; do
      n=$((n + 1))
    done
  }
  case $idmaps in
    procfs)
      mkfifo "$dir/hold" || exit 125
      hold "0 0 4294967295"
      uid_map=/proc/$held/comm
      gid_map=$uid_map
      hold allow
      setgroups=/proc/$held/comm ;;
    file)
      printf '%10u %10u %10u\n' 0 0 4294967295 >"$dir/uid_map"
      uid_map=$dir/uid_map
      gid_map=$dir/uid_map
      printf 'allow\n' >"$dir/setgroups"
      setgroups=$dir/setgroups ;;
    none) uid_map="" ;;
  esac
  # run COMMAND...: COMMAND with its id maps bind-mounted over (in the shell
  # that becomes COMMAND: /proc/$$ is its /proc/self; mount(8) would resolve
  # /proc/self as its own).
  run() {
    sh -c '
      if [ -n "$1" ]; then
        mount --bind "$1" /proc/$$/uid_map && mount --bind "$2" /proc/$$/gid_map &&
          mount --bind "$3" /proc/$$/setgroups || exit 125
      fi
      shift 3
      exec "$@"' sh "$uid_map" "${gid_map-}" "${setgroups-}" "$@"
  }
  for flags in plain any; do
    for program in shared static tool; do
      case $program in
        tool)
          any_source=""
          [ $flags = any ] && any_source=--any-source
          run "$tool" verify --key "$work/public.pem" --product "Test Product" $any_source \
            "$work/licence-$address" >/dev/null 2>&1
          outcome=$? ;;
        *)
          [ $program = shared ] && driver=$shared || driver=$static
          outcome=$(run "$driver" check "$work/licence-$address" "$work/public.pem" \
            "Test Product" now $flags | cut -f1) ;;
      esac
      echo "$flags $program $outcome"
    done
  done
  exit 0
fi

here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
test_require NETNS,ip
systemid=$1 shared=$2 static=$3 tool=$4
if [ "$(awk '{ print $1, $2, $3 }' /proc/self/uid_map)" != "0 0 4294967295" ]; then
  test_skip_all "this process runs in a user namespace already"
fi
work=$(mktemp -d)
test_when_finished 'rm -rf "$work"'
t=$(printf '\t')

# A physical adapter of this machine, whose address the veth's replaces.
adapter=""
for folder in /sys/class/net/*; do
  if [ -e "$folder/device" ] && [ -r "$folder/address" ]; then
    adapter=${folder##*/}
    break
  fi
done
[ -n "$adapter" ] || test_skip_all "this machine has no physical network adapter"

# The licences: for host victim with the licensed address ("veth": what the
# borrowed file shows) and with the adapter's own ("own"), each naming the
# adapter's entry only (not the name alone), as issued for a real computer.
licence_keys "$work" "$here/../../docs/licence-format.md"
for address in veth own; do
  mac=$licensed_mac
  [ $address = own ] && mac=$(cat "/sys/class/net/$adapter/address")
  adapter "$work/$address" "$adapter" 2 "$mac" yes
  id=$(machine victim "$work/$address" "$systemid" --list 2>/dev/null |
    awk -F"$t" '$1 == 1 { print $3 }')
  check "the $address machine's adapter has an Id" yes "$([ -n "$id" ] && echo yes)"
  issue "$work" "licence-$address" 'Product: Test Product' 'Issued: 2026-01-10' "System-Id: $id"
done

n=0
while IFS='|' read -r label userns address idmaps plain; do
  [ -n "$label" ] || continue
  n=$((n + 1))
  mkdir "$work/case$n"
  set -- -n -u -m
  [ "$userns" = yes ] && set -- -U -r "$@"
  results=$(unshare "$@" sh "$0" --inside "$work/case$n" "$address" "$idmaps" "$adapter" \
    "$work" "$shared" "$static" "$tool")
  check "$label: set up" 0 $?
  for program in shared static tool; do
    check "$label: $program" "$plain" \
      "$(printf '%s\n' "$results" | awk -v p=$program '$1 == "plain" && $2 == p { print $3 }')"
    check "$label: $program, any source" 0 \
      "$(printf '%s\n' "$results" | awk -v p=$program '$1 == "any" && $2 == p { print $3 }')"
  done
done <<CASES
user namespace, a veth's address over the adapter's, id maps from procfs|yes|veth|procfs|9
user namespace, the adapter's own address, id maps from procfs|yes|own|procfs|9
user namespace, a veth's address, id maps from regular files|yes|veth|file|9
initial user namespace, a veth's address over the adapter's|no|veth|none|9
user namespace, nothing borrowed|yes|own|none|9
initial user namespace, nothing borrowed|no|own|none|0
CASES
test_done
