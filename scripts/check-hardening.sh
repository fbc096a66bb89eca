#!/usr/bin/env bash
# Reads back from an ELF binary what the hardening flags of the build promise, and fails on the
# first one missing:
#   PIE                 ELF type DYN and the PIE bit in FLAGS_1
#   full RELRO          a GNU_RELRO segment and BIND_NOW (FLAGS BIND_NOW or FLAGS_1 NOW)
#   no executable stack GNU_STACK present and not executable
#   stack protector     __stack_chk_fail imported
#   _FORTIFY_SOURCE     at least one fortified __*_chk function imported (not with --no-fortify)
#   CET                 x86-64: main starts with an IBT landing pad, endbr64 (-fcf-protection)
#   BTI/PAC             arm64: main starts with a landing pad, bti c or a return-address
#                       signing paciasp (-mbranch-protection=standard)
# Usage: check-hardening.sh [--no-fortify] BINARY
set -euo pipefail

fortify=1
binary=""
for arg in "$@"; do
  case "$arg" in
    --no-fortify) fortify=0 ;;
    "") ;;
    *) binary="$arg" ;;
  esac
done
if [ -z "$binary" ] || [ ! -f "$binary" ]; then
  echo "usage: $0 [--no-fortify] BINARY" >&2
  exit 2
fi

header=$(readelf -hW "$binary")
dynamic=$(readelf -dW "$binary")
segments=$(readelf -lW "$binary")
symbols=$(readelf --dyn-syms -W "$binary")
# The build machine's objdump reads only its own instructions; a cross binutils reads arm64's.
objdump=objdump
arm64=0
if grep -qE '^ *Machine: +AArch64$' <<<"$header"; then
  arm64=1
  if command -v aarch64-linux-gnu-objdump >/dev/null; then objdump=aarch64-linux-gnu-objdump; fi
fi
first_of_main=$("$objdump" -d --no-show-raw-insn --disassemble=main "$binary" 2>/dev/null |
  grep -A1 '<main>:' | tail -n 1 || true)

failed=0
check() {  # name, then a command that succeeds when the property holds
  local name=$1
  shift
  if "$@"; then
    echo "  ok       $name"
  else
    echo "  MISSING  $name"
    failed=1
  fi
}
has() { grep -qE "$2" <<<"$1"; }

echo "hardening of $binary:"
check "PIE (type DYN)" has "$header" '^ *Type: +DYN '
check "PIE (FLAGS_1 PIE)" has "$dynamic" '\(FLAGS_1\).*\bPIE\b'
check "RELRO (GNU_RELRO segment)" has "$segments" '^ *GNU_RELRO '
check "full RELRO (BIND_NOW)" has "$dynamic" '\(BIND_NOW\)|\(FLAGS\).*\bBIND_NOW\b|\(FLAGS_1\).*\bNOW\b'
check "non-executable stack (GNU_STACK RW)" has "$segments" '^ *GNU_STACK( +0x[0-9a-f]+){5} RW  '
check "stack protector (__stack_chk_fail)" has "$symbols" ' __stack_chk_fail(@|$)'
if [ "$fortify" -eq 1 ]; then
  check "_FORTIFY_SOURCE (__*_chk imports)" has "$symbols" ' __[a-z0-9_]+_chk(@|$)'
fi
if [ "$arm64" -eq 1 ]; then
  check "BTI/PAC (-mbranch-protection: bti c or paciasp at main)" \
    has "$first_of_main" ':[[:space:]]+(bti[[:space:]]+j?c|paci[ab]sp)'
else
  check "CET (-fcf-protection: endbr64 at main)" has "$first_of_main" ':[[:space:]]+endbr64'
fi

if [ "$failed" -ne 0 ]; then
  echo "check-hardening: $binary lacks hardening that the build should give it" >&2
  exit 1
fi
echo "check-hardening: $binary has every hardening property checked"
