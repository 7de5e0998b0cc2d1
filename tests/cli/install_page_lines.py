#!/usr/bin/env python3
"""The module's lines that docs/install.md quotes are the module's own.

Each line of the table in the page's section "Seeing that it loaded and
answers" (its "through" column `Log` or `Debug`, its line in backticks) must
be a line the module writes: the host under test drives the module through
the commands and failures the table names, on a fresh simulated machine each
(a failure through AUTOLOGON_HOST_FAIL_CALL, which makes the stand-in refuse
one call as access denied), and every line of the table must be among what
it showed as "[Log] ..." or "[Debug] ...". A line of the module quoted
elsewhere in the section, which no command can bring about from outside
(TalvoOnLoad's), must be a format the built module holds.

Usage: install_page_lines.py HOST MODULE PAGE
"""
import os
import re
import subprocess
import sys
import tempfile

SECTION = "## Seeing that it loaded and answers"
ROW = re.compile(r"^\|[^|]*\| `(Log|Debug)` \| `([^`]+)` \|$")
MODULE_LINE = re.compile(r"`([A-Za-z_][A-Za-z0-9_:]*): ([^`]+\.)`")

# (command line after the host's options, standard input, the call to fail)
RUNS = [
    (["requirements"], "", None),
    (["query"], "", None),
    (["set", "CONTOSO\\alice", "--password-stdin"], "pw\n", None),
    (["clear"], "", None),
    (["query"], "", "RegOpenKeyExW"),
    (["clear"], "", "RegSetValueExW"),
    (["clear"], "", "LsaOpenPolicy"),
    (["set", "CONTOSO\\alice", "--password-stdin"], "pw\n", "LsaStorePrivateData"),
    (["clear"], "", "LsaStorePrivateData"),
    (["call", "ghi.guest.autologon.set", "--arg-hex", "20"], "", None),
]


def section(page):
    lines, inside = [], False
    with open(page, encoding="utf-8") as text:
        for line in text:
            line = line.rstrip("\n")
            if line.startswith("## "):
                inside = line == SECTION
            elif inside:
                lines.append(line)
    return lines


def shown_lines(host):
    shown = set()
    for arguments, stdin, failing in RUNS:
        with tempfile.TemporaryDirectory() as scratch:
            env = dict(os.environ, LC_ALL="C.UTF-8")
            env.pop("AUTOLOGON_HOST_FAIL_CALL", None)
            if failing:
                env["AUTOLOGON_HOST_FAIL_CALL"] = failing
            state = os.path.join(scratch, "machine.reg")
            # --create only where the command opens the machine: the host
            # refuses it for the module's requirements and capabilities.
            create = [] if arguments[0] in ("requirements", "capabilities") else ["--create"]
            result = subprocess.run([host, "-v", "--state", state] + create + arguments,
                                    input=stdin, capture_output=True, text=True, env=env)
            if result.returncode not in (0, 1):
                sys.exit(f"{' '.join(arguments)} ({failing}): exit {result.returncode}\n"
                         f"{result.stderr}")
            shown.update(result.stderr.splitlines())
    return shown


def main():
    host, module, page = sys.argv[1:4]
    lines = section(page)
    rows = [ROW.match(line) for line in lines]
    rows = [(row.group(1), row.group(2)) for row in rows if row]
    if not rows:
        sys.exit(f"{page}: no table of the module's lines under {SECTION}")
    shown = shown_lines(host)
    failures = [f"[{kind}] {line}" for kind, line in rows if f"[{kind}] {line}" not in shown]

    with open(module, "rb") as binary:
        image = binary.read()
    for line in lines:
        if ROW.match(line):
            continue
        for function, text in MODULE_LINE.findall(line):
            if function.encode() not in image or f"%s: {text}\n".encode() not in image:
                failures.append(f"{function}: {text} (not a format of {module})")

    if failures:
        print(f"{page}: lines the module does not write:", *failures, sep="\n  ")
        print("The module showed:", *sorted(l for l in shown if l.startswith("[")), sep="\n  ")
        return 1
    print(f"{page}: {len(rows)} lines of the table shown by the module")
    return 0


if __name__ == "__main__":
    sys.exit(main())
