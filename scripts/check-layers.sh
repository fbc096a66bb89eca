#!/usr/bin/env bash
# Fails when a file of the library or the program includes a header of a layer above its own,
# naming the file, the line and the include. Layers point one way: the foundation, then crypto,
# then the records the service keeps, the decrypted views, the server actions, the commands.
# A folder may include its own files and those of any lower layer; two folders of one rank know
# nothing of each other. Unit tests, fuzz targets and the test support under tests/testutil/
# may use any layer and are not checked; no file of the library includes test support. A folder
# missing from the table fails too, so that each new one is placed.
# Usage: check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# rank layer: folders under src/ ("." is src/ itself)
table='
0 base:      util text json base32 base64 big uuid flag platform log totp
1 crypto:    crypto crypto/jwk crypto/sha srp
1 config:    config
2 records:   server/model server/device
2 session:   server/session
2 errors:    server/errors
2 transport: transport
3 local:     local
3 url:       server/url
4 actions:   server server/action
4 update:    server/update
5 command:   command
6 cli:       cli
7 main:      .
'

files=$(cd src && find . -name '*.cc' -o -name '*.h' | sed 's|^\./||' |
  grep -vE '(_test\.cc|_fuzz\.cc)$' | sort)
if [ -z "$files" ]; then
  echo "check-layers: no files to check" >&2
  exit 1
fi

problems=$(cd src && xargs -d '\n' grep -Hn '^#include "' <<<"$files" | awk -v table="$table" '
  function folder(path,   d) {
    d = path; sub(/\/[^\/]*$/, "", d)
    return d == path ? "." : d
  }
  BEGIN {
    n = split(table, lines, "\n")
    for (i = 1; i <= n; i++) {
      if (split(lines[i], f, /[ \t]+/) < 3) continue
      name = f[2]; sub(/:$/, "", name)
      for (j = 3; j in f; j++) if (f[j] != "") { layer[f[j]] = name; rank[f[j]] = f[1] }
    }
  }
  {
    file = $0; sub(/:.*/, "", file)
    line = $0; sub(/^[^:]*:/, "", line); sub(/:.*/, "", line)
    inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
    from = folder(file); to = folder(inc)
    if (!(from in layer)) { if (!(from in told)) print "src/" file ": folder " from " is not in the layer table"; told[from] = 1; next }
    if (to == "testutil" || to ~ /^testutil\//) { print "src/" file ":" line ": includes " inc " of the test support (tests/testutil)"; next }
    if (!(to in layer)) { print "src/" file ":" line ": includes " inc ", whose folder " to " is not in the layer table"; next }
    if (layer[from] == layer[to] || rank[to] < rank[from]) next
    print "src/" file ":" line ": " layer[from] " (" from ") includes " inc " of layer " layer[to] " (" to ")"
  }')

if [ -n "$problems" ]; then
  printf '%s\n' "$problems" >&2
  echo "check-layers: the lines above break the one-way order of the layer table" >&2
  exit 1
fi
echo "check-layers: $(wc -l <<<"$files") files include only their own layer and the ones below"
