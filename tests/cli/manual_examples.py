#!/usr/bin/env python3
"""Runs the examples of the host tool's manuals as a reader would.

Every ```sh block is run with sh -eu from a scratch folder laid out like a
checkout (build/release/bin is the folder of the host under test), with the
default machine under the scratch folder and $PASSWORD set, so the block must
run to its end with exit status 0. A block of output, whose lines that begin
with "$ " are commands and whose other lines are what the command before them
printed, is run the same way in a scratch folder of its own, and each
command's standard output must be exactly the lines shown.

The --json row of the options table must say what --help says of --json.

A block that needs a file the reader brings from elsewhere (a Winlogon key
exported on a Windows machine) finds it in the scratch folder as a freshly
installed machine's key.

Usage: manual_examples.py HOST PAGE...
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\w*)\s*$")


def blocks(page):
    """(language, first line number, lines) of each fenced block of a page."""
    found, language, start, lines = [], None, 0, None
    with open(page, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            fence = FENCE.match(line)
            if fence and lines is None:
                language, start, lines = fence.group(1), number, []
            elif line.startswith("```") and lines is not None:
                found.append((language, start, lines))
                lines = None
            elif lines is not None:
                lines.append(line.rstrip("\n"))
    return found


def scratch_checkout(host, root):
    """Lays out a scratch folder in which build/release/bin is the host's folder."""
    os.makedirs(os.path.join(root, "build", "release"))
    os.symlink(os.path.dirname(os.path.abspath(host)), os.path.join(root, "build", "release", "bin"))
    env = dict(os.environ, HOME=root, XDG_STATE_HOME=os.path.join(root, "state"),
               PASSWORD="Examp1e-Passw0rd", LC_ALL="C.UTF-8")
    env.pop("AUTOLOGON_HOST_FAIL_CALL", None)
    # What a reader brings from a Windows machine: its exported Winlogon key.
    subprocess.run([host, "--state", os.path.join(root, "winlogon.reg"), "--create", "show"],
                   env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return env


def run_script(host, root, where, lines):
    env = scratch_checkout(host, root)
    result = subprocess.run(["sh", "-eu", "-c", "\n".join(lines)], cwd=root, env=env,
                            capture_output=True, text=True)
    if result.returncode != 0:
        return [f"{where}: the block ended with exit status {result.returncode}:\n"
                f"{result.stderr}"]
    return []


def run_session(host, root, where, lines):
    env = scratch_checkout(host, root)
    failures, command, shown = [], None, []

    def check():
        if command is None:
            return
        words = shlex.split(command)
        if words[0] != "autologon-host":
            failures.append(f"{where}: not a command of the host tool: {command}")
            return
        result = subprocess.run([host] + words[1:], cwd=root, env=env, capture_output=True,
                                text=True)
        if result.stdout.splitlines() != shown:
            failures.append(f"{where}: {command} printed\n{result.stdout}instead of\n" +
                            "\n".join(shown))

    for line in lines:
        if line.startswith("$ "):
            check()
            command, shown = line[2:], []
        else:
            shown.append(line)
    check()
    return failures


def json_option_agrees(host, pages):
    """Failures unless --help describes --json in the words of the manual's options table.

    What the one JSON object is given on (every exit but one) is said once,
    and the manual must not promise more or less than the program's help.
    """
    shown = subprocess.run([host, "--help"], capture_output=True, text=True, check=True).stdout
    described, lines = None, shown.splitlines()
    for number, line in enumerate(lines):
        if line.strip().startswith("--json "):
            words = [line.strip()[len("--json"):]]
            # A description that CLI11 wraps goes on in its column.
            for more in lines[number + 1:]:
                if not more.startswith(" " * 8) or more.strip().startswith("-"):
                    break
                words.append(more)
            described = " ".join(" ".join(words).split())
    rows = []
    for page in pages:
        with open(page, encoding="utf-8") as text:
            rows += [line.split("|")[2].strip() for line in text if line.startswith("| `--json` |")]
    if described is None or not rows:
        return ["--help or the manual's options table has no --json"]
    return [f"the manual says --json gives {row!r}, --help {described!r}"
            for row in rows if row != described]


def main():
    host, pages = os.path.abspath(sys.argv[1]), sys.argv[2:]
    failures, ran = [], 0
    for page in pages:
        for language, start, lines in blocks(page):
            where = f"{os.path.basename(page)}:{start}"
            if language == "sh":
                run = run_script
            elif language == "" and lines and lines[0].startswith("$ "):
                run = run_session
            else:
                continue
            with tempfile.TemporaryDirectory(prefix="manual-example.") as root:
                failures += run(host, root, where, lines)
            ran += 1
    failures += json_option_agrees(host, pages)
    for failure in failures:
        print(failure, file=sys.stderr)
    if ran == 0:
        print("no examples found", file=sys.stderr)
        return 1
    print(f"{ran} examples, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
