#!/usr/bin/env python3
"""Writes lmr.1 from the built lmr's own help and a hand-kept roff template.

The COMMANDS section and the usage line come from running the binary (`lmr --help` and
`lmr <command> --help` for every command, beta commands included), so the page cannot drift
from what `lmr --help` prints; each command's flags, listed after its help, come from the
flags its row declares, as the build's lmr_command_flags prints them. Everything else is in
the template; the template's lines @VERSION@, @USAGE@ and @COMMANDS@ are replaced.

Usage: gen-manpage.py [EMULATOR... --] LMR_BINARY FLAGS_PROGRAM TEMPLATE OUTPUT

A cross build names the emulator that runs its programs on the build machine (qemu-aarch64 and
its options) before `--`; the page is the same as the native build's.
"""

import os
import re
import subprocess
import sys
import tempfile

SUBCOMMANDS = "\n\nSubcommands:\n"


def run_help(lmr, args, scratch, beta):
    # `lmr` is the command that runs lmr: its path, after the emulator in a cross build.
    # A scratch home so that no real configuration, session or log file is read or written.
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": scratch,
        "XDG_CONFIG_HOME": scratch,
        "TMPDIR": scratch,
        "LC_ALL": "C",
    }
    if beta:
        env["LMR_ENABLE_BETA"] = "true"
    done = subprocess.run([*lmr, *args, "--help"], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, check=False)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"gen-manpage: `lmr {' '.join(args)} --help` failed ({done.returncode}): "
                 f"{done.stderr.strip()}")
    return done.stdout


def listing(text, heading):
    """The (name, synopsis) rows of a help listing that follows `heading`."""
    rows = []
    block = text.split(heading, 1)[1]
    for line in block.splitlines():
        m = re.match(r"^    (\S+)\s*(.*)$", line)
        if not m:
            break
        rows.append((m.group(1), m.group(2).strip()))
    return rows


def collect(lmr, scratch):
    """(name, synopsis, help, beta) for every command, parents before their subcommands."""
    general = run_help(lmr, [], scratch, beta=False)
    plain = dict(listing(general, "Available commands are:\n"))
    general_beta = run_help(lmr, [], scratch, beta=True)
    usage = general.splitlines()[0]
    commands = []
    for name, synopsis in listing(general_beta, "Available commands are:\n"):
        beta = name not in plain
        text = run_help(lmr, [name], scratch, beta=True)
        body, _, subs = text.partition(SUBCOMMANDS)
        # An implicit parent (a beta name without a command of its own) only leads to its
        # subcommands.
        if synopsis or not subs:
            commands.append((name, synopsis, body.strip("\n"), beta))
        if subs:
            plain_subs = set() if beta else subcommand_names(lmr, name, scratch)
            for sub, sub_synopsis in listing(SUBCOMMANDS + subs, SUBCOMMANDS):
                full = f"{name} {sub}"
                sub_beta = full not in plain_subs
                help_text = run_help(lmr, [name, sub], scratch, beta=True)
                commands.append((full, sub_synopsis, help_text.strip("\n"), sub_beta))
    return usage, commands


def subcommand_names(lmr, name, scratch):
    text = run_help(lmr, [name], scratch, beta=False)
    if SUBCOMMANDS not in text:
        return set()
    return {f"{name} {sub}" for sub, _ in listing(text, SUBCOMMANDS)}


def escape(text):
    """Plain text as roff text: specials escaped, hyphens and quotes kept as typed."""
    out = (text.replace("\\", "\\e")
           .replace("-", "\\-")
           .replace("'", "\\(aq")
           .replace("`", "\\(ga")
           .replace("~", "\\(ti")
           .replace("^", "\\(ha"))
    # A line starting with "." or "'" would be read as a request.
    if out.startswith("."):
        out = "\\&" + out
    return out


def help_to_roff(text):
    """A command's help text: indented blocks and the usage lines stay as laid out, prose is
    filled, lines in capitals become bold headings."""
    out = []
    blocks = [b for b in re.split(r"\n\s*\n", text) if b.strip()]
    for block in blocks:
        lines = block.split("\n")
        first = lines[0]
        if first.startswith("usage:") or first.startswith("   ") or first.startswith("\t"):
            out.append(".PP")
            out.append(".nf")
            out.extend(escape(l.rstrip()) for l in lines)
            out.append(".fi")
        elif len(lines) == 1 and first.strip().isupper():
            out.append(".PP")
            out.append("\\fB" + escape(first.strip()) + "\\fR")
        else:
            out.append(".PP")
            out.extend(escape(l.strip()) for l in lines)
    return out


def read_flags(program):
    """{command: [(name, value, help)]} from the lines FLAGS_PROGRAM prints; `program` is the
    command that runs it."""
    done = subprocess.run(program, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                          check=False)
    if done.returncode != 0 or done.stderr:
        sys.exit(f"gen-manpage: {program[-1]} failed ({done.returncode}): {done.stderr.strip()}")
    flags = {}
    for line in done.stdout.splitlines():
        command, name, value, help_text = line.split("\t")
        flags.setdefault(command, []).append((name, value, help_text))
    return flags


def flag_to_roff(name, value):
    """--name, and =value after it: a value to fill in (<vault>) in italics, a fixed word bold."""
    out = "\\fB\\-\\-" + escape(name)
    if not value:
        return out + "\\fR"
    out += "=\\fR"
    if value.startswith("<") and value.endswith(">"):
        return out + "\\fI" + escape(value[1:-1]) + "\\fR"
    return out + "\\fB" + escape(value) + "\\fR"


def flags_to_roff(flags):
    out = [".PP", "Flags:"]
    for name, value, help_text in flags:
        out += [".TP", flag_to_roff(name, value), escape(help_text)]
    return out


def commands_to_roff(commands, flags):
    out = []
    for name, synopsis, help_text, beta in commands:
        out.append(f'.SS "lmr {escape(name)}"')
        lead = escape(synopsis) if synopsis else ""
        if beta:
            lead += (" " if lead else "") + (
                "(Beta: available only when \\fBLMR_ENABLE_BETA\\fR is \\fBtrue\\fR.)")
        if lead:
            out.append(lead)
        body = help_to_roff(help_text)
        # A group command's help repeats one line; say it once.
        if body and not (len(body) == 2 and body[1] == escape(synopsis)):
            if not lead and body[0] == ".PP":
                body = body[1:]
            out.extend(body)
        if name in flags:
            out.extend(flags_to_roff(flags[name]))
    return out


def usage_to_roff(usage):
    # "Usage: lmr [--version] [--help] <command> [<args>]"
    words = usage.split()[1:]
    parts = []
    for w in words:
        if w == "lmr":
            parts.append("\\fBlmr\\fR")
        else:
            w = escape(w)
            w = re.sub(r"<([^>]+)>", r"\\fI\1\\fR", w)
            w = re.sub(r"(\\-\\-?[a-z-\\]+)", r"\\fB\1\\fR", w)
            parts.append(w)
    return " ".join(parts)


def main():
    args = sys.argv[1:]
    emulator = []
    if "--" in args:
        emulator, args = args[:args.index("--")], args[args.index("--") + 1:]
    if len(args) != 4:
        sys.exit(__doc__)
    lmr_binary, flags_program, template, output = args
    lmr = [*emulator, lmr_binary]
    flags = read_flags([*emulator, flags_program])
    version_out = subprocess.run([*lmr, "--version"], capture_output=True, text=True,
                                 check=True).stdout.strip()
    with tempfile.TemporaryDirectory(prefix="lmr-manpage-") as scratch:
        usage, commands = collect(lmr, scratch)
    with open(template, encoding="utf-8") as f:
        lines = f.read().split("\n")
    page = []
    for line in lines:
        if line == "@COMMANDS@":
            page.extend(commands_to_roff(commands, flags))
        elif line == "@USAGE@":
            page.append(usage_to_roff(usage))
        else:
            page.append(line.replace("@VERSION@", version_out))
    tmp = output + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(page))
    os.replace(tmp, output)


if __name__ == "__main__":
    main()
