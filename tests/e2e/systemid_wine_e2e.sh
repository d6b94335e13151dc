#!/bin/sh
# systemid.exe end to end under Wine, whose management service lists no
# adapter for the query (its WQL does not match "PhysicalAdapter = 1").
# Usage: systemid_wine_e2e.sh PATH-TO-wine-run.sh PATH-TO-systemid.exe
set -u
here=$(dirname "$0")
. "$here/../harness.sh"
. "$here/lib.sh"
run=$1
exe=$2
test_require_wine "$run" "$exe"
test_require NAMESPACES

t=$(printf '\t')
error="Error - No Network Adapters were detected in this system !!!"
in_wine() { in_machine srv1 /sys/class/net "$run" --fresh-server "$exe" "$@" | tr -d '\r'; }

test_expect_success "no adapter listed: refused, the list holds entry 0 alone" - <<\EOF
check "no adapter listed" \
  "SystemIdInvalid|No physical network adapter was found on this computer.|1" "$(in_wine)" &&
check "list" "0${t}${t}5352-5631-||0" "$(in_wine --list)" &&
check "entry 0" "5352-5631-||0" "$(in_wine --adapter 0)"
EOF
test_expect_success "no scripting objects (wbemdisp disabled): the error, whatever is asked" - <<\EOF
export WINEDLLOVERRIDES=wbemdisp=d &&
check "no scripting objects" "|$error|2" "$(in_wine)" &&
check "no scripting objects, list" "|$error|2" "$(in_wine --list)" &&
check "no scripting objects, adapter" "|$error|2" "$(in_wine --adapter 0)"
EOF
test_expect_success "no provider (wbemprox disabled): the error" - <<\EOF
export WINEDLLOVERRIDES=wbemprox=d &&
check "no provider" "|$error|2" "$(in_wine)"
EOF
test_done
