#!/usr/bin/env bash
# Makes, for one test run, the certificates its TLS tests use, in DIR:
#   ca.pem                      the CA the partner and the clients trust
#   partner.pem, partner.key    the partner's, for IP 127.0.0.1 and DNS partner.test
#   client.pem, client.key      a client's, CN tolvex-client, DNS client.test
#   rogue.pem, rogue.key        a client's from the trusted CA that only looks like
#                               client.test: CN client.test, and as SANs the DNS
#                               name "client.test<NUL>.evil.example", the email
#                               and the URI "client.test"
#   other-ca.pem                another CA, which signed
#   other.pem, other.key        a partner certificate nobody here trusts
# Keys are made fresh each time and never leave DIR.
# usage: test-certificates.sh DIR
set -euo pipefail
dir=$1
mkdir -p "$dir"
cd "$dir"
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:prime256v1 -out "$1" 2>/dev/null; }
ca() {  # NAME SUBJECT
  key "$1.key"
  openssl req -x509 -new -key "$1.key" -subj "$2" -days 2 -out "$1.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
leaf() {  # NAME SUBJECT SAN CA
  key "$1.key"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr"
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$3" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$4.pem" -CAkey "$4.key" -CAcreateserial -days 2 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
ca ca "/CN=tolvex test CA"
ca other-ca "/CN=another CA"
leaf partner "/CN=partner.test" "IP:127.0.0.1,DNS:partner.test" ca
leaf client "/O=tolvex tests/CN=tolvex-client" "DNS:client.test,email:client@client.test" ca
# Written as DER: no configuration syntax can put a NUL into a name.
leaf rogue "/CN=client.test" \
  "DER:30358219636c69656e742e74657374002e6576696c2e6578616d706c65810b636c69656e742e74657374860b636c69656e742e74657374" ca
leaf other "/CN=partner.test" "IP:127.0.0.1,DNS:partner.test" other-ca
rm -f ./*.srl
chmod 600 ./*.key
