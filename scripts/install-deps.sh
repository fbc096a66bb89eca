#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking lmr needs.
# `install-deps.sh arm64` also installs what the arm64 cross build (the `arm64` presets) needs:
# the cross compiler, qemu-user to run its programs and tests, and the arm64 libraries through
# Debian multiarch.
set -euo pipefail
if [ $# -gt 1 ] || { [ $# -eq 1 ] && [ "$1" != arm64 ]; }; then
  echo "usage: install-deps.sh [arm64]" >&2
  exit 2
fi
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if [ "${1:-}" = arm64 ] && ! dpkg --print-foreign-architectures | grep -qx arm64; then
  $SUDO dpkg --add-architecture arm64
fi
$SUDO apt-get update -qq
# man-db and groff-base write and check the manual page, dpkg-dev and file let cpack read the
# package's library dependencies, lintian checks the packages, zsh and fish run the completion
# tests (beside bash).
# clang-16 with its libFuzzer runtime builds the fuzz targets (older clang cannot use
# libstdc++'s std::expected). nghttp2-proxy brings nghttpx, lmr-devserver's HTTPS and HTTP/2
# front; libnghttp2-dev the end-to-end tests' own HTTP/2 front, which ends connections on cue.
$SUDO apt-get install -y -qq --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config ccache \
  libssl-dev libcurl4-openssl-dev nlohmann-json3-dev libicu-dev \
  libpsl-dev publicsuffix libgoogle-perftools-dev \
  libgtest-dev libgmock-dev libbenchmark-dev \
  libcpp-httplib-dev libsqlite3-dev zlib1g-dev libdeflate-dev libzstd-dev \
  hyperfine python3 clang libclang-rt-14-dev clang-16 libclang-rt-16-dev ca-certificates \
  man-db groff-base dpkg-dev file lintian zsh fish nghttp2-proxy libnghttp2-dev

if [ "${1:-}" = arm64 ]; then
  # Multiarch keeps a library of both architectures at one version, so apt may first bring
  # some amd64 libraries (libc6 among them) up to the archive's version. lmr loads the profiler
  # at run time, so its library is enough; the JSON library is headers only and serves both.
  # qemu-user comes without its binfmt package: the build runs arm64 programs through
  # qemu-aarch64 by name, so nothing depends on the kernel knowing arm64 binaries.
  $SUDO apt-get install -y -qq --no-install-recommends \
    g++-aarch64-linux-gnu qemu-user \
    libssl-dev:arm64 libcurl4-openssl-dev:arm64 libicu-dev:arm64 libpsl-dev:arm64 \
    libgtest-dev:arm64 libgmock-dev:arm64 libbenchmark-dev:arm64 \
    libcpp-httplib-dev:arm64 libsqlite3-dev:arm64 zlib1g-dev:arm64 libdeflate-dev:arm64 \
    libzstd-dev:arm64 libnghttp2-dev:arm64 libgoogle-perftools4:arm64
fi
