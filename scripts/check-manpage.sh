#!/usr/bin/env bash
# Fails when a manual page makes man (groff, every warning on) print any warning, or lacks one
# of its sections.
# Usage: check-manpage.sh PAGE
set -euo pipefail
page=${1:?usage: check-manpage.sh PAGE}
for section in NAME SYNOPSIS DESCRIPTION COMMANDS ENVIRONMENT FILES "EXIT STATUS" EXAMPLES SECURITY; do
  if ! grep -qE "^\.SH \"?$section\"?$" "$page"; then
    echo "check-manpage: $page has no $section section" >&2
    exit 1
  fi
done
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  printf '%s\n' "$warnings" >&2
  echo "check-manpage: $page makes man print warnings" >&2
  exit 1
fi
echo "check-manpage: $page has every section and reads without warnings"
