#!/usr/bin/env bash
# The same commit built in two folders gives a byte-identical lmr and Debian packages (lmr and
# its debug symbols), with SOURCE_DATE_EPOCH set as distribution builders set it. Clones HEAD
# into a fresh folder and builds lmr and its packages there with an empty compiler cache of its
# own, so nothing is shared with the first build but the source and the way it is compiled.
# Usage: check-reproducible.sh BUILD_DIR   (a build of HEAD: lmr, its manual page and changelog)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: check-reproducible.sh BUILD_DIR}" && pwd)
export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct)}
deb=lmr_0.5.5_amd64.deb
ddeb=lmr-dbgsym_0.5.5_amd64.ddeb
other=$(mktemp -d /tmp/lmr-elsewhere.XXXXXX)
trap 'rm -rf "$other"' EXIT

git clone -q --no-hardlinks "$here" "$other/lmr"
export CCACHE_DIR="$other/ccache"
cmake -S "$other/lmr" -B "$other/lmr/build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DLMR_BUILD_BENCH=OFF >/dev/null
cmake --build "$other/lmr/build" -j2 --target lmr lmr_manpage lmr_changelog >/dev/null
for b in "$build" "$other/lmr/build"; do
  (cd "$b" && rm -f "$deb" "$ddeb" && cpack -G DEB >/dev/null)
done

failed=0
for f in lmr "$deb" "$ddeb"; do
  if cmp -s "$build/$f" "$other/lmr/build/$f"; then
    echo "check-reproducible: $f is the same in both folders ($(sha256sum <"$build/$f" | cut -c1-16))"
  else
    echo "check-reproducible: $f differs between $build and a clone in $other" >&2
    cmp -l "$build/$f" "$other/lmr/build/$f" | head -5 >&2 || true
    failed=1
  fi
done
exit "$failed"
