#!/usr/bin/env python3
"""Writes the Debian changelog of the package from CHANGELOG.md.

CHANGELOG.md is kept for the people who use lmr, in the Keep a Changelog form: a
"## [VERSION] - YYYY-MM-DD" heading per release, "### Kind" headings under it and "- " items.
Debian's tools read another form (Debian Policy 4.4), so each release becomes one entry
signed by the package's maintainer, dated from its heading (midnight UTC, so the same
CHANGELOG.md always gives the same bytes), each kind a "*" line and its items "-" lines
wrapped to 80 columns, links as their text, code spans whole on one line. An "Unreleased" section is left out. The
newest release must be VERSION, the version being built, so a version raised without its
entry stops the build.

Usage: gen-changelog.py CHANGELOG.md PACKAGE VERSION MAINTAINER OUTPUT
"""

import datetime
import email.utils
import os
import re
import sys
import textwrap

RELEASE = re.compile(r"^## \[?([^\]\s]+)\]? - (\d{4}-\d{2}-\d{2})\s*$")
WIDTH = 80


# Stands for a space inside a code span while the item is wrapped, so that no span is broken.
GLUE = "\0"


def plain(text):
    """An item's Markdown as changelog text: links become their text, code spans keep their
    backquotes and their spaces glued."""
    text = re.sub(r"\[([^\]]+)\]\([^)]*\)", r"\1", text)
    return re.sub(r"`[^`]*`", lambda m: m.group(0).replace(" ", GLUE), text)


def parse(path):
    """[(version, date, [(kind, [item, ...]), ...]), ...], newest first as written."""
    releases = []
    item = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip()
            if line.startswith("## "):
                m = RELEASE.match(line)
                if m:
                    releases.append((m.group(1), m.group(2), []))
                elif not line.lower().startswith("## [unreleased]"):
                    sys.exit(f"{path}:{number}: a release heading reads "
                             f"'## [VERSION] - YYYY-MM-DD': {line}")
                else:
                    releases.append(None)  # unreleased: its lines are skipped
                item = None
            elif not releases or releases[-1] is None:
                continue
            elif line.startswith("### "):
                releases[-1][2].append((line[4:].strip(), []))
                item = None
            elif line.startswith("- "):
                if not releases[-1][2]:
                    sys.exit(f"{path}:{number}: an item before any '### ' heading")
                item = [line[2:].strip()]
                releases[-1][2][-1][1].append(item)
            elif line.startswith("  ") and item is not None:
                item.append(line.strip())
            elif line:
                item = None
    return [r for r in releases if r is not None]


def entry(package, version, date, kinds, maintainer):
    when = datetime.datetime.strptime(date, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    out = [f"{package} ({version}) unstable; urgency=medium", ""]
    for kind, items in kinds:
        out.append(f"  * {kind}:")
        for item in items:
            wrapped = textwrap.wrap(plain(" ".join(item)), WIDTH, initial_indent="    - ",
                                    subsequent_indent="      ", break_on_hyphens=False)
            out.extend(line.replace(GLUE, " ") for line in wrapped)
    out += ["", f" -- {maintainer}  {email.utils.format_datetime(when)}"]
    return out


def main():
    if len(sys.argv) != 6:
        sys.exit(__doc__)
    source, package, version, maintainer, output = sys.argv[1:]
    releases = parse(source)
    if not releases:
        sys.exit(f"{source}: no release")
    if releases[0][0] != version:
        sys.exit(f"{source}: the newest release is {releases[0][0]}, the build is {version}: "
                 f"add its entry")
    lines = []
    for number, (v, date, kinds) in enumerate(releases):
        if not kinds:
            sys.exit(f"{source}: release {v} lists no change")
        lines += ([""] if number else []) + entry(package, v, date, kinds, maintainer)
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
