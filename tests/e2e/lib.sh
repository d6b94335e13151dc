# Helpers for the end-to-end tests (which count on tests/harness.sh): a way
# to run a command with a host name and /sys/class/net of the test's
# choosing, in namespaces of its own (root only), and licences made with
# openssl as the licence format page does it.

# machine HOST NETDIR COMMAND...: runs COMMAND with host name HOST and NETDIR
# as /sys/class/net (NETDIR "none" leaves no /sys/class/net at all), in a
# process of its own: the calling shell goes on, with COMMAND's exit status.
machine() {
  _host=$1 _net=$2
  shift 2
  (exec unshare -u -m sh -c '
    echo "$1" >/proc/sys/kernel/hostname || exit 125
    if [ "$2" = none ]; then mount -t tmpfs none /sys/class; else mount --bind "$2" /sys/class/net; fi || exit 125
    shift 2
    exec "$@"' sh "$_host" "$_net" "$@")
}

# in_machine HOST NETDIR COMMAND...: runs COMMAND in such a machine and
# prints its stdout, then "|" and its stderr, then "|" and its exit code.
in_machine() {
  _err=$(mktemp)
  _out=$(machine "$@" 2>"$_err")
  _code=$?
  printf '%s|%s|%s' "$_out" "$(cat "$_err")" "$_code"
  rm -f "$_err"
}

# adapter TREE NAME IFINDEX ADDRESS|- PHYSICAL(yes/no): adds an interface to
# a /sys/class/net-like TREE; a physical one gets a device link into
# TREE.devices, a folder beside the tree. An empty ADDRESS gives an adapter
# without an address; "-" no address file at all, as while the kernel is
# still adding the interface.
adapter() {
  mkdir -p "$1/$2"
  echo "$3" >"$1/$2/ifindex"
  [ "$4" = - ] || echo "$4" >"$1/$2/address"
  if [ "$5" = yes ]; then
    mkdir -p "$1.devices/$2"
    ln -s "$1.devices/$2" "$1/$2/device"
  fi
}

# licence_keys DIR DOC: a fresh P-256 key pair in DIR (private.pem, mode 0600,
# and public.pem) and the signature converter of the licence format page DOC
# (DIR/der_to_raw.py).
licence_keys() {
  (umask 077 && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1/private.pem") 2>/dev/null
  openssl pkey -in "$1/private.pem" -pubout -out "$1/public.pem"
  awk '$0 == "<!-- doc-test: der_to_raw.py -->" { want = 1; next }
    want && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$2" >"$1/der_to_raw.py"
}

# signed_block WHAT DIR NAME FIELD-LINES...: DIR/NAME, the block "-----BEGIN
# SYSTEMID WHAT-----" with those fields, signed with DIR/private.pem as the
# licence format page signs a licence (a revocation list is signed alike,
# its BEGIN line included).
signed_block() {
  _what=$1 _dir=$2 _name=$3
  shift 3
  printf '%s\n' "$@" >"$_dir/$_name.fields"
  # A revocation list signs its BEGIN line too, which tells it from a licence.
  if [ "$_what" = REVOCATIONS ]; then
    printf '%s\n' "-----BEGIN SYSTEMID REVOCATIONS-----" "$@" >"$_dir/$_name.signed"
  else
    cp "$_dir/$_name.fields" "$_dir/$_name.signed"
  fi
  openssl dgst -sha256 -sign "$_dir/private.pem" -out "$_dir/$_name.der" "$_dir/$_name.signed"
  {
    echo "-----BEGIN SYSTEMID $_what-----"
    cat "$_dir/$_name.fields"
    echo "Signature: $(python3 "$_dir/der_to_raw.py" "$_dir/$_name.der")"
    echo "-----END SYSTEMID $_what-----"
  } >"$_dir/$_name"
}

# issue DIR NAME FIELD-LINES...: the licence DIR/NAME with those fields,
# signed with DIR/private.pem as the licence format page does it.
issue() { signed_block LICENCE "$@"; }

# revocation_list DIR NAME FIELD-LINES...: the revocation list DIR/NAME with
# those fields (Issued, Sequence, Revoked..., Key-Id), signed so too.
revocation_list() { signed_block REVOCATIONS "$@"; }

# key_id DIR: the Key-Id of DIR/public.pem (SHA256: and the base64 of the
# digest of its DER form), as the licence format page makes it with openssl.
key_id() {
  echo "SHA256:$(openssl pkey -pubin -in "$1/public.pem" -outform DER | openssl dgst -sha256 -binary | base64)"
}
