#!/usr/bin/env python3
"""Fails unless the manual page, as man shows it, lists under each command every flag that the
command's row declares, with its value and its help line.

Usage: check-manpage-flags.py PAGE [EMULATOR... --] FLAGS_PROGRAM (the build's lmr_command_flags,
behind the emulator that runs it in a cross build)
"""

import os
import re
import subprocess
import sys


def main():
    args = sys.argv[2:]
    emulator = []
    if "--" in args:
        emulator, args = args[:args.index("--")], args[args.index("--") + 1:]
    if len(args) != 1:
        sys.exit(__doc__)
    page, program = sys.argv[1], [*emulator, args[0]]
    # Wide enough that no help line wraps; man writes plain text into a pipe.
    env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="250")
    shown = subprocess.run(["man", "-E", "UTF-8", "-l", page], env=env, capture_output=True,
                           text=True, check=True).stdout
    sections = {}
    current = None
    for line in shown.splitlines():
        m = re.match(r"^   lmr (\S.*)$", line)
        if m:
            current = sections.setdefault(m.group(1), [])
        elif current is not None and line.strip():
            current.append(" ".join(line.split()))
    declared = subprocess.run(program, capture_output=True, text=True, check=True).stdout
    missing = []
    for row in declared.splitlines():
        command, name, value, help_text = row.split("\t")
        want = "--" + name + ("=" + value.strip("<>") if value else "")
        # A short flag has its help on the same line, a long one on the next.
        text = "\n" + "\n".join(sections.get(command, [])) + "\n"
        if f"\n{want} {help_text}\n" not in text and f"\n{want}\n{help_text}\n" not in text:
            missing.append(f"lmr {command}: {want} / {help_text}")
    if not declared.strip():
        missing.append("lmr_command_flags printed no flag at all")
    if missing:
        print("check-manpage-flags: the page does not list\n  " + "\n  ".join(missing),
              file=sys.stderr)
        sys.exit(1)
    print(f"check-manpage-flags: {page} lists every command's declared flags")


if __name__ == "__main__":
    main()
