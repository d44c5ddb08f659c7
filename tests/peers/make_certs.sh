#!/usr/bin/env bash
# Makes the certificates the TLS tests serve, with the openssl command, into one folder:
#   make_certs.sh FOLDER
# Every leaf names localhost and 127.0.0.1 unless said otherwise; keys are P-256.
#   root.pem            a maker the tests trust (they set it as the trusted roots)
#   unknown-root.pem    a maker nobody trusts
#   intermediate.pem    signed by root
#   forged-intermediate.pem  same name as intermediate, another key (a damaged chain)
#   self.pem            self-signed leaf (may sign certificates, as req -x509 makes it)
#   self-plain.pem      self-signed leaf that may not sign certificates (as devices make them)
#   by-root.pem         leaf signed by root
#   by-intermediate.pem leaf signed by intermediate; by-intermediate-chain.pem adds the intermediate
#   by-intermediate-forged-chain.pem   that leaf with the forged intermediate
#   by-unknown.pem      leaf signed by unknown-root; by-unknown-chain.pem adds that root
#   expired.pem         leaf signed by root, valid only in 2020
#   wrong-host.pem      leaf signed by root for wrong-host.invalid
# Each NAME.pem has its key in NAME.key.
set -euo pipefail
out=${1:?usage: make_certs.sh FOLDER}
mkdir -p "$out"
cd "$out"

key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key" 2>/dev/null; }

leaf_ext() {
  local san=${1:-DNS:localhost,IP:127.0.0.1}
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n'
  printf 'extendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$san"
  printf 'subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n'
}
ca_ext() {
  printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n'
  printf 'subjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid\n'
}

# make_root NAME SUBJECT
make_root() {
  key "$1"
  openssl req -x509 -new -key "$1.key" -subj "$2" -days 3650 -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}

# sign NAME SUBJECT ISSUER EXTENSIONS-TEXT
sign() {
  [ -f "$1.key" ] || key "$1"
  openssl req -new -key "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
  openssl x509 -req -in "$1.csr" -CA "$3.pem" -CAkey "$3.key" -set_serial "0x$(openssl rand -hex 8)" \
    -days 825 -extfile <(printf '%s\n' "$4") -out "$1.pem" 2>/dev/null
  rm -f "$1.csr"
}

make_root root "/CN=Zorv Test Root"
make_root unknown-root "/CN=Zorv Unknown Root"
sign intermediate "/CN=Zorv Test Intermediate" root "$(ca_ext)"
sign forged-intermediate "/CN=Zorv Test Intermediate" root "$(ca_ext)"

key self
openssl req -x509 -new -key self.key -subj "/CN=localhost" -days 825 -out self.pem \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null
key self-plain
openssl req -x509 -new -key self-plain.key -subj "/CN=localhost" -days 825 -out self-plain.pem \
  -addext basicConstraints=critical,CA:FALSE \
  -addext keyUsage=critical,digitalSignature,keyEncipherment \
  -addext subjectAltName=DNS:localhost,IP:127.0.0.1 2>/dev/null

sign by-root "/CN=localhost" root "$(leaf_ext)"
sign by-intermediate "/CN=localhost" intermediate "$(leaf_ext)"
cat by-intermediate.pem intermediate.pem > by-intermediate-chain.pem
cat by-intermediate.pem forged-intermediate.pem > by-intermediate-forged-chain.pem
cp by-intermediate.key by-intermediate-chain.key
cp by-intermediate.key by-intermediate-forged-chain.key
sign by-unknown "/CN=localhost" unknown-root "$(leaf_ext)"
cat by-unknown.pem unknown-root.pem > by-unknown-chain.pem
cp by-unknown.key by-unknown-chain.key
sign wrong-host "/CN=wrong-host.invalid" root "$(leaf_ext DNS:wrong-host.invalid)"

# A leaf whose time is over: "openssl ca" is the one maker that takes dates in the past.
key expired
openssl req -new -key expired.key -subj "/CN=localhost" -out expired.csr 2>/dev/null
mkdir -p ca-work
: > ca-work/index.txt
cat > ca-work/ca.cnf <<CNF
[ca]
default_ca = here
[here]
database = ca-work/index.txt
new_certs_dir = ca-work
certificate = root.pem
private_key = root.key
serial = ca-work/serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
[leaf]
$(leaf_ext)
CNF
openssl rand -hex 8 > ca-work/serial
openssl ca -batch -config ca-work/ca.cnf -extensions leaf -notext \
  -startdate 20200101000000Z -enddate 20201231000000Z -in expired.csr -out expired.pem 2>/dev/null
rm -rf ca-work expired.csr
