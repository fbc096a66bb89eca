#!/usr/bin/env bash
# Builds lmr and lmr-devserver, seeds a demo account in a scratch folder, starts the local
# service over HTTPS with HTTP/2 (its certificate from a local authority it makes beside the
# database, which lmr trusts through SSL_CERT_FILE), signs in with lmr, reads the account, its vaults and items and a one-time password,
# round-trips a document, signs out and stops the service.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target lmr lmr-devserver >/dev/null
lmr=$PWD/build/lmr
devserver=$PWD/build/lmr-devserver

. scripts/scratch.sh

echo '$ lmr-devserver seed --db demo.db --demo'
"$devserver" seed --db "$work/demo.db" --demo --json > "$work/seed.json"
field() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])' "$work/seed.json" "$1"; }
email=$(field email)
password=$(field password)
secret=$(field secretKey)
echo "  e-mail: $email  Master Password: $password  Secret Key: $secret"

echo '$ lmr-devserver serve --db demo.db --port 0 --https &'
mkfifo "$work/serve.out"
"$devserver" serve --db "$work/demo.db" --port 0 --https > "$work/serve.out" 2>"$work/serve.err" &
server_pid=$!
exec 3<"$work/serve.out"
if ! read -r line <&3; then
  cat "$work/serve.err" >&2
  exit 1
fi
port=${line##*:}
address="https://127.0.0.1:$port"
echo "  $line (HTTPS with HTTP/2)"

echo '$ export SSL_CERT_FILE=demo.db.ca.pem   # the certificate of the local authority'
export SSL_CERT_FILE="$work/demo.db.ca.pem"

echo "\$ echo '$password' | eval \"\$(lmr signin $address $email $secret)\""
eval "$(printf '%s\n' "$password" | "$lmr" signin "$address" "$email" "$secret")"

echo '$ lmr get account'
"$lmr" get account

echo '$ lmr list vaults'
"$lmr" list vaults
echo '$ lmr list items --vault=Household'
"$lmr" list items --vault=Household
echo '$ lmr get item github.com'
"$lmr" get item github.com
echo '$ lmr get totp GitHub'
"$lmr" get totp GitHub

printf 'Boarding pass: LMR 0815, seat 12A\n' > "$work/boarding-pass.txt"
echo '$ lmr create document boarding-pass.txt --vault=Family --tags=travel'
"$lmr" create document "$work/boarding-pass.txt" --vault=Family --tags=travel
echo '$ lmr get document boarding-pass.txt > copy.txt && cmp boarding-pass.txt copy.txt'
"$lmr" get document boarding-pass.txt > "$work/copy.txt"
cmp "$work/boarding-pass.txt" "$work/copy.txt" && echo "  the document came back byte for byte"

echo '$ lmr list users'
"$lmr" list users

echo '$ lmr signout'
"$lmr" signout
echo "  signed out"
