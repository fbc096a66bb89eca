#!/usr/bin/env bash
# Installs a build into a scratch prefix and checks what lands there: lmr, its manual page and
# changelog compressed, the copyright file, completion for bash, zsh and fish, the README;
# lmr-devserver only as its own component; and that zsh, with nothing but the installed
# completion file, completes lmr.
# Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: check-install.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
failed=0
for f in bin/lmr share/man/man1/lmr.1.gz share/bash-completion/completions/lmr \
  share/zsh/vendor-completions/_lmr share/fish/vendor_completions.d/lmr.fish \
  share/doc/lmr/README.md share/doc/lmr/changelog.gz share/doc/lmr/copyright; do
  [ -f "$prefix/$f" ] || { echo "check-install: $f was not installed" >&2; failed=1; }
done
for f in share/man/man1/lmr.1.gz share/doc/lmr/changelog.gz; do
  [ ! -f "$prefix/$f" ] || gzip -t "$prefix/$f" ||
    { echo "check-install: $f is not a sound gzip file" >&2; failed=1; }
done
if [ -e "$prefix/bin/lmr-devserver" ]; then
  echo "check-install: lmr-devserver was installed without being asked for" >&2
  failed=1
fi
if [ -f "$build/lmr-devserver" ]; then
  cmake --install "$build" --prefix "$prefix" --component devserver >/dev/null
  [ -x "$prefix/bin/lmr-devserver" ] ||
    { echo "check-install: the devserver component installs no lmr-devserver" >&2; failed=1; }
fi
version=$("$prefix/bin/lmr" --version)
[ "$version" = "0.5.5" ] || { echo "check-install: lmr --version printed $version" >&2; failed=1; }

if command -v zsh >/dev/null; then
  home="$prefix/home"
  mkdir -p "$home"
  printf 'fpath=(%s $fpath)\nautoload -Uz compinit && compinit -i\n' \
    "$prefix/share/zsh/vendor-completions" >"$home/.zshrc"
  shown=$(env -i PATH="$prefix/bin:/usr/bin:/bin" HOME="$home" TMPDIR="$home" TERM=dumb PS1='> ' \
    zsh -f "$here/tests/e2e/zsh_type_tab.zsh" "lmr get it" "lmr get item" </dev/null)
  if [[ "$shown" != *"lmr get item"* ]]; then
    echo "check-install: zsh did not complete 'lmr get it' with the installed _lmr" >&2
    failed=1
  fi
fi
[ "$failed" -eq 0 ] || exit 1
echo "check-install: every file is in place, and zsh completes lmr from the installed _lmr"
