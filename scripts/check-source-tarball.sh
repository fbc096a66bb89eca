#!/usr/bin/env bash
# Makes the source tarball of a build folder (`cpack --config BUILD_DIR/CPackSourceConfig.cmake`),
# extracts it in a scratch folder and checks it: no git files and no build folder in it, every
# file git tracks there, and a Release build of lmr from it alone. Files the tarball holds that
# git does not track are listed (they would ship).
# Usage: check-source-tarball.sh BUILD_DIR [CMAKE_OPTIONS...]   (options go to the Release build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-source-tarball.sh BUILD_DIR [CMAKE_OPTIONS...]}" && pwd)
shift
tarball=lmr-0.5.5.tar.gz
scratch=$(mktemp -d /tmp/lmr-source.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

(cd "$build" && rm -f "$tarball" && cpack --config CPackSourceConfig.cmake -G TGZ >/dev/null)
[ -f "$build/$tarball" ] || { echo "check-source-tarball: cpack made no $tarball" >&2; exit 1; }
tar -xzf "$build/$tarball" -C "$scratch"
top=$scratch/lmr-0.5.5
[ -f "$top/CMakeLists.txt" ] ||
  { echo "check-source-tarball: $tarball holds no lmr-0.5.5/CMakeLists.txt" >&2; exit 1; }
echo "check-source-tarball: $tarball: $(du -k "$build/$tarball" | cut -f1) KiB," \
  "$(find "$top" -type f | wc -l) files"

failed=0
unwanted=$(cd "$top" && find . \( -name .git -o \( -path './build*' -type d \) \) -prune -print | sort)
if [ -n "$unwanted" ]; then
  printf '%s\n' "$unwanted" | sed 's/^/  /' >&2
  echo "check-source-tarball: $tarball holds git files or build folders (above)" >&2
  failed=1
fi
if git -C "$here" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  tracked=$(git -C "$here" ls-files | sort)
  held=$(cd "$top" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
  missing=$(comm -23 <(printf '%s\n' "$tracked") <(printf '%s\n' "$held"))
  if [ -n "$missing" ]; then
    printf '%s\n' "$missing" | sed 's/^/  /' >&2
    echo "check-source-tarball: $tarball lacks files git tracks (above)" >&2
    failed=1
  fi
  extra=$(comm -13 <(printf '%s\n' "$tracked") <(printf '%s\n' "$held"))
  if [ -n "$extra" ]; then
    echo "check-source-tarball: $tarball also holds files git does not track:"
    printf '%s\n' "$extra" | sed 's/^/  /'
  fi
fi
[ "$failed" -eq 0 ] || exit 1

cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >"$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log" >&2; echo "check-source-tarball: configuring the extracted tree failed" >&2; exit 1; }
cmake --build "$top/build" -j4 --target lmr >"$scratch/build.log" 2>&1 ||
  { tail -40 "$scratch/build.log" >&2; echo "check-source-tarball: building lmr from $tarball failed" >&2; exit 1; }
version=$("$top/build/lmr" --version)
[ "$version" = "0.5.5" ] ||
  { echo "check-source-tarball: the lmr built from $tarball printed $version" >&2; exit 1; }
echo "check-source-tarball: $tarball holds no git files or build folder, and a Release build of lmr from it runs"
