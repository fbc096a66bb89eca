# Shared by the benchmark scripts, sourced from the top of the repository after `build` is set:
# a scratch home (scripts/scratch.sh), a seeded lmr-devserver on a free port, and the values
# the scripts use (work, email, password, secret_key, lmr; after start_service also address
# and admin). The service stops and the scratch folder goes on exit.
. scripts/scratch.sh

email=bench@example.test
password='correct horse battery staple'
lmr="$build/lmr"

# seed_account ITERATIONS [ITEMS VAULTS]: the account, with that many PBKDF2 iterations, and
# optionally that many items spread over that many vaults.
seed_account() {
  "$build/lmr-devserver" seed --db "$work/service.db" --email "$email" --password "$password" \
    --iterations "$1" --json >"$work/seed.json"
  if [ $# -ge 3 ]; then
    "$build/lmr-devserver" seed --db "$work/service.db" --email "$email" --items "$2" --vaults "$3" \
      >/dev/null
  fi
  secret_key=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["secretKey"])' "$work/seed.json")
}

# start_service [SERVE-OPTION...]: serves the account and waits until it listens. With --https
# the address is https://, SSL_CERT_FILE names the service's own certificate authority, and
# plain_address is the same service's plain HTTP/1.1 listener.
start_service() {
  "$build/lmr-devserver" serve --db "$work/service.db" --port 0 "$@" \
    >"$work/serve.out" 2>"$work/serve.err" &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q '^listening on ' "$work/serve.out" 2>/dev/null && break
    sleep 0.05
  done
  local scheme=http
  admin=()
  plain_address=""
  if [[ " $* " == *" --https "* ]]; then
    scheme=https
    export SSL_CERT_FILE="$work/service.db.ca.pem"
    admin=(--cacert "$SSL_CERT_FILE")
    for _ in $(seq 1 100); do
      grep -q '^plain HTTP on ' "$work/serve.out" 2>/dev/null && break
      sleep 0.05
    done
    plain_address="http://$(sed -n 's/^plain HTTP on //p' "$work/serve.out")"
  fi
  address="$scheme://$(sed -n 's/^listening on //p' "$work/serve.out")"
  # The service's test controls answer only requests that carry the token it wrote.
  admin+=(-H "Authorization: Bearer $(cat "$work/service.db.admin-token")" -H 'Content-Type: application/json')
}
