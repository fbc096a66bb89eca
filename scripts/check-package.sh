#!/usr/bin/env bash
# Builds the Debian package of a build folder, installs it with apt-get, checks the installed
# lmr and its manual page, and removes the package again. Needs root (CI runs as root).
# Usage: check-package.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: check-package.sh BUILD_DIR}" && pwd)
export DEBIAN_FRONTEND=noninteractive
deb=lmr_0.5.5_amd64.deb

(cd "$build" && rm -f "$deb" && cpack -G DEB >/dev/null)
[ -f "$build/$deb" ] || { echo "check-package: cpack made no $deb" >&2; exit 1; }
echo "check-package: $deb depends on: $(dpkg-deb -f "$build/$deb" Depends)"
if dpkg-deb -c "$build/$deb" | grep -q lmr-devserver; then
  echo "check-package: the package holds lmr-devserver" >&2
  exit 1
fi

# Slim images tell dpkg to leave out manual pages; let ours through for the check.
# (dpkg reads these files in name order, and a later include wins over an earlier exclude.)
include=/etc/dpkg/dpkg.cfg.d/zz-lmr-manpage
if grep -qsE '^path-exclude[ =]/usr/share/man' /etc/dpkg/dpkg.cfg.d/*; then
  echo 'path-include /usr/share/man/man1/lmr.1*' >"$include"
fi
cleanup() {
  apt-get remove -y -qq lmr >/dev/null 2>&1 || true
  rm -f "$include"
}
trap cleanup EXIT

(cd "$build" && apt-get install -y -qq "./$deb" >/dev/null)
failed=0
version=$(/usr/bin/lmr --version)
[ "$version" = "0.5.5" ] || { echo "check-package: /usr/bin/lmr --version printed $version" >&2; failed=1; }
page=$(man -w lmr) || { echo "check-package: man -w lmr finds no page" >&2; failed=1; }
echo "check-package: installed /usr/bin/lmr $version, manual page ${page:-missing}"
apt-get remove -y -qq lmr >/dev/null
if [ -e /usr/bin/lmr ]; then
  echo "check-package: /usr/bin/lmr is still there after removal" >&2
  failed=1
fi
[ "$failed" -eq 0 ] || exit 1
echo "check-package: $deb installs, runs, shows its manual page and removes cleanly"
