#!/usr/bin/env bash
# Fails when a source, test, CMake or script file names a path outside the repository: a run of
# `..` that climbs above the top of the tree from the file's own folder (or from the top, after
# ${PROJECT_SOURCE_DIR} or ${CMAKE_SOURCE_DIR}), or a folder beside the checkout by name.
# A clone must build and pass its tests with nothing beside it.
set -euo pipefail
cd "$(dirname "$0")/.."

files=$(git ls-files -- '*.cc' '*.h' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' \
  'CMakePresets.json' '*.sh' '*.py' '*.in' '.ci/*' 'scripts/*' | grep -vx 'scripts/check-paths.sh')
if [ -z "$files" ]; then
  echo "check-paths: no files to check" >&2
  exit 1
fi

climbs=$(xargs -d '\n' grep -HnoP '(\$\{\w*SOURCE_DIR\}/)?(?<![.\w])(\.\./)*\.\.(?![.\w])' \
  <<<"$files" | awk -F: '
  {
    file = $1; match_text = $0; sub(/^[^:]*:[^:]*:/, "", match_text)
    depth = split(file, parts, "/") - 1
    if (match_text ~ /\$\{(PROJECT|CMAKE)_SOURCE_DIR\}/) depth = 0
    ups = gsub(/\.\./, "..", match_text)
    if (ups > depth) print $1 ":" $2 ": climbs out of the repository: " match_text
  }' || true)
named=$(xargs -d '\n' grep -HnE '(^|[^[:alnum:]_/.-]|\.\./)shared/vectors|/work/(shared|main|wt-)' \
  <<<"$files" || true)

if [ -n "$climbs$named" ]; then
  printf '%s\n' "$climbs" "$named" | sed '/^$/d' >&2
  echo "check-paths: the lines above name paths outside the repository" >&2
  exit 1
fi
echo "check-paths: $(wc -l <<<"$files") files name no path outside the repository"
