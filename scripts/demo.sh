#!/usr/bin/env bash
# Builds lmr and shows it at work.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j2 --target lmr >/dev/null
echo '$ lmr --help'
./build/lmr --help
echo
echo '$ printf '"'"'{"notesPlain": "demo", "sections": []}'"'"' | lmr encode'
printf '{"notesPlain": "demo", "sections": []}' | ./build/lmr encode
