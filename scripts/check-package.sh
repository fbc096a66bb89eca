#!/usr/bin/env bash
# Builds the Debian packages of a build folder (lmr and its debug symbols, lmr-dbgsym), checks
# them with lintian (any error or warning fails; info and pedantic tags are shown), installs
# both with apt-get, checks the installed lmr, its manual page, copyright file and changelog,
# and that the debug symbols are the installed lmr's, and removes the packages again. Needs
# root (CI runs as root).
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
export DEBIAN_FRONTEND=noninteractive
deb=lmr_0.5.5_amd64.deb
ddeb=lmr-dbgsym_0.5.5_amd64.ddeb

(cd "$build" && rm -f "$deb" "$ddeb" && cpack -G DEB >/dev/null)
for p in "$deb" "$ddeb"; do
  [ -f "$build/$p" ] || { echo "check-package: cpack made no $p" >&2; exit 1; }
  if dpkg-deb -c "$build/$p" | grep -q lmr-devserver; then
    echo "check-package: $p holds lmr-devserver" >&2
    exit 1
  fi
done
echo "check-package: $deb depends on: $(dpkg-deb -f "$build/$deb" Depends)"

# lintian warns that it runs as root, as CI does; that line is not about the packages.
if ! lintian --pedantic --display-info --fail-on error,warning "$build/$deb" "$build/$ddeb" \
  2> >(grep -v '^running with root privileges' >&2); then
  echo "check-package: lintian finds errors or warnings in $deb or $ddeb" >&2
  exit 1
fi
echo "check-package: lintian --pedantic finds no error or warning in $deb and $ddeb"

# Slim images tell dpkg to leave out manual pages; let ours through for the check.
# (dpkg reads these files in name order, and a later include wins over an earlier exclude.)
include=/etc/dpkg/dpkg.cfg.d/zz-lmr-manpage
if grep -qsE '^path-exclude[ =]/usr/share/(man|doc)' /etc/dpkg/dpkg.cfg.d/*; then
  printf 'path-include %s\n' '/usr/share/man/man1/lmr.1*' '/usr/share/doc/lmr/*' >"$include"
fi
cleanup() {
  apt-get remove -y -qq lmr-dbgsym lmr >/dev/null 2>&1 || true
  rm -f "$include"
}
trap cleanup EXIT

(cd "$build" && apt-get install -y -qq "./$deb" "./$ddeb" >/dev/null)
failed=0
version=$(/usr/bin/lmr --version)
[ "$version" = "0.5.5" ] || { echo "check-package: /usr/bin/lmr --version printed $version" >&2; failed=1; }
page=$(man -w lmr) || { echo "check-package: man -w lmr finds no page" >&2; failed=1; }
for f in copyright changelog.gz; do
  [ -f "/usr/share/doc/lmr/$f" ] || { echo "check-package: no /usr/share/doc/lmr/$f" >&2; failed=1; }
done
# gdb finds the debug information of a binary by its build id.
id=$(LC_ALL=C readelf -n /usr/bin/lmr | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')
debug=/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
if [ -z "$id" ] || [ ! -f "$debug" ]; then
  echo "check-package: $ddeb holds no debug information for /usr/bin/lmr (build id ${id:-none})" >&2
  failed=1
fi
echo "check-package: installed /usr/bin/lmr $version, manual page ${page:-missing}, debug information $debug"
apt-get remove -y -qq lmr-dbgsym lmr >/dev/null
for f in /usr/bin/lmr "$debug"; do
  if [ -e "$f" ]; then
    echo "check-package: $f is still there after removal" >&2
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "check-package: $deb and $ddeb install, run, show the manual page and remove cleanly"
