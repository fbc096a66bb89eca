#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking lmr needs.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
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
