# A throw-away time-stamp authority for the signing tests: its own CA and
# certificate, and tsa_server.py serving `openssl ts -reply` on 127.0.0.1.
#   tsa_make FOLDER                  the CA (FOLDER/ca.pem), the authority's
#                                    certificate and key, and tsa.cnf
#   tsa_start FOLDER MAX SECONDS     starts the server (MAX requests at most,
#                                    SECONDS at most), sets tsa_url; fails
#                                    when it does not listen
#   tsa_stop                         stops it, if it still runs
#   signing_make FOLDER              a throw-away code-signing certificate
#                                    valid for two days (FOLDER/cert.pem,
#                                    key.pem, cert.p12) and its password
#                                    file (FOLDER/password, mode 0600)

tsa_here=$(cd "$(dirname "$0")" && pwd)
tsa_pid=""
tsa_url=""

tsa_make() {
  _d=$1
  mkdir -p "$_d"
  cat >"$_d/x509.cnf" <<EOF
[ ca ]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[ tsa ]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,nonRepudiation
extendedKeyUsage = critical,timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
  (umask 077 &&
    openssl req -x509 -newkey rsa:2048 -noenc -keyout "$_d/ca.key" -out "$_d/ca.pem" -days 2 \
      -subj "/CN=Quorvane test time-stamp CA" -extensions ca -config "$_d/x509.cnf" &&
    openssl req -new -newkey rsa:2048 -noenc -keyout "$_d/tsa.key" -out "$_d/tsa.csr" \
      -subj "/CN=Quorvane test time-stamp authority" -config "$_d/x509.cnf" &&
    openssl x509 -req -in "$_d/tsa.csr" -CA "$_d/ca.pem" -CAkey "$_d/ca.key" -days 2 \
      -set_serial 2 -extfile "$_d/x509.cnf" -extensions tsa -out "$_d/tsa.crt") >"$_d/make.log" 2>&1 ||
    { cat "$_d/make.log"; return 1; }
  echo 01 >"$_d/serial"
  cat >"$_d/tsa.cnf" <<EOF
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $_d/serial
crypto_device = builtin
signer_cert = $_d/tsa.crt
signer_key = $_d/tsa.key
certs = $_d/ca.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = yes
ess_cert_id_alg = sha256
EOF
}

tsa_start() {
  rm -f "$1/port"
  : >>"$1/requests"
  /usr/bin/python3 "$tsa_here/tsa_server.py" "$1" "$2" "$3" 2>"$1/server.log" &
  tsa_pid=$!
  # Poll for the port it listens on (written once it listens), 10 s at most.
  _tries=0
  while [ ! -s "$1/port" ]; do
    if ! kill -0 "$tsa_pid" 2>/dev/null && [ ! -s "$1/port" ] || [ "$_tries" -ge 200 ]; then
      echo "the time-stamp authority did not start:"
      cat "$1/server.log"
      return 1
    fi
    _tries=$((_tries + 1))
    sleep 0.05
  done
  tsa_url="http://127.0.0.1:$(cat "$1/port")/"
}

tsa_stop() {
  if [ -n "$tsa_pid" ]; then
    kill "$tsa_pid" 2>/dev/null
    wait "$tsa_pid" 2>/dev/null
    tsa_pid=""
  fi
}

signing_make() {
  mkdir -p "$1"
  (umask 077 && od -An -tx1 -N24 /dev/urandom | tr -d ' \n' >"$1/password" && echo >>"$1/password")
  openssl req -x509 -newkey rsa:2048 -noenc -keyout "$1/key.pem" -out "$1/cert.pem" -days 2 \
    -subj "/CN=Quorvane test signing" >/dev/null 2>&1 &&
    openssl pkcs12 -export -inkey "$1/key.pem" -in "$1/cert.pem" -out "$1/cert.p12" \
      -passout "file:$1/password" >/dev/null 2>&1
}
