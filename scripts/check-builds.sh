#!/usr/bin/env bash
# Builds every target the way users and packagers build lmr, each with every compiler warning an
# error: Release, Debug, Debian's own flags (dpkg-buildflags, build type None), clang 16, and the
# client alone (no stand-in, no tests, so neither SQLite nor cpp-httplib). The tests run in the
# README's build; these builds only have to compile and link. Prints each build's time.
# Usage: check-builds.sh [NAME...]   (names: release debug debian clang client; all by default)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=${LMR_BUILDS_DIR:-$here/build-matrix}
jobs=${LMR_BUILD_JOBS:-2}
names=("$@")
[ ${#names[@]} -gt 0 ] || names=(release debug debian clang client)

flags() {
  case "$1" in
    release) echo "-DCMAKE_BUILD_TYPE=Release" ;;
    debug) echo "-DCMAKE_BUILD_TYPE=Debug" ;;
    debian) echo "-DCMAKE_BUILD_TYPE=None" ;;
    clang) echo "-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-16" ;;
    client) echo "-DCMAKE_BUILD_TYPE=Release -DLMR_BUILD_DEVSERVER=OFF -DBUILD_TESTING=OFF" ;;
    *) echo "check-builds: unknown build $1" >&2; return 2 ;;
  esac
}

summary=""
for name in "${names[@]}"; do
  args=$(flags "$name")
  dir=$root/$name
  start=$SECONDS
  rm -rf "$dir"
  (
    if [ "$name" = debian ]; then
      # What a Debian package build passes to the compiler and the linker.
      CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
      LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
      export CXXFLAGS LDFLAGS
    fi
    # shellcheck disable=SC2086
    cmake -S "$here" -B "$dir" -G Ninja $args -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
    cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1 || {
      grep -E -B2 -A8 'error|FAILED' "$dir/build.log" | head -60 >&2
      echo "check-builds: the $name build failed (whole log in $dir/build.log)" >&2
      exit 1
    }
  )
  line=$(printf '%6d s  %s (%s)' $((SECONDS - start)) "$name" "$args")
  echo "check-builds: $line"
  summary+="$line"$'\n'
  # Only the result matters; the next build needs the disk more.
  rm -rf "$dir"
done
printf 'check-builds: every build passed\n%s' "$summary"
