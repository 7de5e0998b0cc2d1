#!/usr/bin/env python3
"""autologon-host's JSON schema: the objects the tests saw, and the manual's tables.

  json_schema.py validate SCHEMA FOLDER
      Every run of autologon-host --json that the CLI tests kept in FOLDER
      (NAME.out, NAME.args, NAME.status: see tests/cli/host_process.h) printed
      exactly one line, one JSON object, that the schema accepts and whose
      "exit_status" is the status the run ended with. Runs that print text
      (--help, --version) and those whose output could not be written (exit
      status 5) are passed over. Fails when FOLDER holds no run.

  json_schema.py check-docs SCHEMA HOST_TOOL_PAGE DOCTOR_PAGE
      The JSON tables of the host tool's manual are those made from the
      schema, and the finding ids of the schema are those of the doctor
      manual's table of findings.

  json_schema.py write-docs SCHEMA HOST_TOOL_PAGE
      Writes the tables made from the schema into the manual.

The validator is python3-jsonschema's, for draft 2020-12.
"""
import collections
import json
import os
import re
import sys

BEGIN = ("<!-- The tables below are made from autologon-host.schema.json by "
         "tests/cli/json_schema.py write-docs; a test fails when they differ. -->")
END = "<!-- End of the tables made from autologon-host.schema.json. -->"

# The objects in the order the manual lists them: the commands', then those
# they hold.
OBJECTS = ["requirements", "set", "query", "clear", "call", "capabilities", "show", "doctor",
           "failure", "left", "value", "lsa_private_data", "capability", "finding"]

# The host's options that make it print text, also with --json.
TEXT_OPTIONS = {"--help", "-h", "--version"}


def load_schema(path):
    try:
        import jsonschema
    except ImportError:
        sys.exit("json_schema.py needs python3-jsonschema (scripts/deps.d/tests.list)")
    if not hasattr(jsonschema, "Draft202012Validator"):
        sys.exit("json_schema.py needs a python3-jsonschema that knows draft 2020-12 (4.0 on)")
    with open(path, encoding="utf-8") as text:
        schema = json.load(text)
    jsonschema.Draft202012Validator.check_schema(schema)
    return schema


def unique_fields(pairs):
    fields = dict(pairs)
    if len(fields) != len(pairs):
        keys = collections.Counter(key for key, _ in pairs)
        repeated = sorted(key for key, count in keys.items() if count > 1)
        raise ValueError("a field appears twice: " + ", ".join(repeated))
    return fields


def host_arguments(arguments):
    """The arguments after the one that names autologon-host, up to --."""
    for index, argument in enumerate(arguments):
        if re.split(r"[/\\]", argument)[-1].startswith("autologon-host"):
            rest = arguments[index + 1:]
            return rest[:rest.index("--")] if "--" in rest else rest
    return []


# The memory tests' runs over files of hundreds of thousands of values give
# arrays as long, which the validator would take minutes over, item by item
# of one shape. Such an array is validated on its first and last items, as
# many as this each; the rest are the same producer's.
ENDS_OF_LONG_ARRAYS = 1000


def sampled(document):
    """The document with each array longer than twice ENDS_OF_LONG_ARRAYS cut to its two ends."""
    if isinstance(document, dict):
        return {key: sampled(value) for key, value in document.items()}
    if isinstance(document, list):
        if len(document) > 2 * ENDS_OF_LONG_ARRAYS:
            document = document[:ENDS_OF_LONG_ARRAYS] + document[-ENDS_OF_LONG_ARRAYS:]
        return [sampled(item) for item in document]
    return document


def check_run(validator, out, arguments, status):
    """What is wrong with one run's output, or None; "skip" for a text run."""
    if status == 5 or TEXT_OPTIONS & set(host_arguments(arguments)):
        return "skip", None
    try:
        text = out.decode("utf-8")
    except UnicodeDecodeError as error:
        return f"standard output is not UTF-8: {error}", None
    if not text.endswith("\n") or "\n" in text[:-1]:
        return f"standard output is not exactly one line: {text!r}", None
    try:
        document = json.loads(text, object_pairs_hook=unique_fields)
    except ValueError as error:
        return f"standard output is not one JSON object: {error}: {text!r}", None
    if not isinstance(document, dict):
        return f"standard output is not a JSON object: {text!r}", None
    problems = []
    for error in sorted(validator.iter_errors(sampled(document)),
                        key=lambda e: list(e.absolute_path)):
        problems.append(describe(error))
    if document.get("exit_status") != status:
        problems.append(f"\"exit_status\" is {document.get('exit_status')!r}, "
                        f"but the run ended with {status}")
    if problems:
        return "; ".join(problems) + f"\n    object: {text.strip()}", document
    return None, document


def describe(error):
    """The schema's complaint, down to the branch of the object's own kind."""
    import jsonschema
    best = jsonschema.exceptions.best_match([error])
    if best.context:
        # A oneOf names no branch: take the one for the object's command.
        branches = collections.defaultdict(list)
        for sub in best.context:
            branches[sub.relative_schema_path[0]].append(sub)
        # The branch whose "command" matches, before the failure object's
        # (the last), which every command may also be.
        last = max(branches)
        chosen = min(branches.items(),
                     key=lambda item: (any(list(s.absolute_path)[-1:] == ["command"]
                                           for s in item[1]), item[0] == last, len(item[1])))[1]
        return "; ".join(describe(sub) for sub in chosen)
    where = "/".join(str(part) for part in best.absolute_path) or "(the object)"
    return f"{where}: {best.message}"


# Each worker process's validator (validate).
VALIDATOR = None


def start_worker(schema):
    global VALIDATOR
    import jsonschema
    VALIDATOR = jsonschema.Draft202012Validator(schema)


def check_kept_run(stem):
    """(test, arguments, status line, problem, command) of one kept run."""
    with open(stem + ".status", encoding="utf-8", errors="replace") as text:
        status_line, test = (text.read().split("\n") + [""])[:2]
    with open(stem + ".args", "rb") as raw:
        arguments = [a.decode("utf-8", "replace") for a in raw.read().split(b"\0")[:-1]]
    with open(stem + ".out", "rb") as raw:
        out = raw.read()
    problem, document = check_run(VALIDATOR, out, arguments, int(status_line))
    command = None if document is None else str(document.get("command"))
    return test, arguments, status_line, problem, command


def validate(schema_path, folder):
    import multiprocessing
    schema = load_schema(schema_path)
    listing = os.listdir(folder) if os.path.isdir(folder) else []
    names = sorted(name[:-len(".status")] for name in listing if name.endswith(".status"))
    failures, seen, skipped = [], collections.Counter(), 0
    # The runs one per process on every core this process may use: the
    # memory tests' objects take seconds each.
    workers = max(1, min(len(os.sched_getaffinity(0)), len(names)))
    with multiprocessing.Pool(workers, start_worker, (schema,)) as pool:
        checked = pool.map(check_kept_run, [os.path.join(folder, name) for name in names],
                           chunksize=1)
    for name, (test, arguments, status_line, problem, command) in zip(names, checked):
        if problem == "skip":
            skipped += 1
            continue
        if problem:
            failures.append(f"{test or name}: autologon-host {' '.join(host_arguments(arguments))} "
                            f"(exit {status_line}): {problem}")
        if command is not None:
            seen[command] += 1
    for failure in failures:
        print(failure, file=sys.stderr)
    if not names:
        print(f"no run of autologon-host --json was kept in {folder}: the CLI tests ran "
              "without AUTOLOGON_TEST_JSON_OBJECTS, or did not run", file=sys.stderr)
        return 1
    counts = ", ".join(f"{command} {count}" for command, count in sorted(seen.items()))
    print(f"{len(names) - skipped} objects checked ({counts}), {skipped} text runs passed over, "
          f"{len(failures)} not as the schema says")
    return 1 if failures else 0


def type_text(schema, prop):
    """A field's type, as the manual's tables say it."""
    if "$ref" in prop:
        name = prop["$ref"].rsplit("/", 1)[-1]
        target = schema["$defs"][name]
        if target.get("type") == "object":
            return f"object [`{name}`](#json-{name.replace('_', '-')})"
        return target["title"]
    if "const" in prop:
        return "`" + json.dumps(prop["const"]) + "`"
    if "enum" in prop:
        return "one of " + ", ".join("`" + (value if isinstance(value, str) else
                                            json.dumps(value)) + "`" for value in prop["enum"])
    kinds = prop["type"] if isinstance(prop["type"], list) else [prop["type"]]
    if kinds == ["array"]:
        return "array of " + type_text(schema, prop["items"])
    return " or ".join(kinds)


def tables(schema):
    lines = [BEGIN, ""]
    for name in OBJECTS:
        definition = schema["$defs"][name]
        required = set(definition.get("required", []))
        lines += [f"<a id=\"json-{name.replace('_', '-')}\"></a>",
                  f"**`{name}`**: {definition['description']}", "",
                  "| field | type | always | meaning |", "|---|---|---|---|"]
        for field, prop in definition["properties"].items():
            meaning = prop.get("description")
            if meaning is None and "$ref" in prop:
                meaning = schema["$defs"][prop["$ref"].rsplit("/", 1)[-1]].get("description", "")
            meaning = (meaning or "").replace("|", "\\|")
            lines.append(f"| `{field}` | {type_text(schema, prop)} | "
                         f"{'yes' if field in required else ''} | {meaning} |")
        lines.append("")
    lines.append(END)
    return lines


def page_tables(page):
    with open(page, encoding="utf-8") as text:
        lines = text.read().split("\n")
    if BEGIN not in lines or END not in lines:
        return lines, None, None
    return lines, lines.index(BEGIN), lines.index(END)


def doctor_ids(page):
    """The ids of the doctor manual's tables of findings (each headed "| id |")."""
    ids, in_table = [], False
    with open(page, encoding="utf-8") as text:
        for line in text:
            if line.startswith("| id |"):
                in_table = True
            elif in_table and line.startswith("|"):
                match = re.match(r"\| `([^`]+)` \|", line)
                if match:
                    ids.append(match.group(1))
            else:
                in_table = False
    return ids


def check_docs(schema_path, host_page, doctor_page):
    schema = load_schema(schema_path)
    failures = []
    lines, begin, end = page_tables(host_page)
    if begin is None:
        failures.append(f"{host_page} has no tables made from the schema between\n{BEGIN}\n{END}")
    elif lines[begin:end + 1] != tables(schema):
        made = tables(schema)
        differ = [f"  manual: {a}\n  schema: {b}" for a, b in zip(lines[begin:end + 1], made)
                  if a != b][:5]
        failures.append(f"{host_page}'s JSON tables are not those made from {schema_path} "
                        "(run tests/cli/json_schema.py write-docs):\n" + "\n".join(differ))
    ids = schema["$defs"]["finding"]["properties"]["id"]["enum"]
    documented = doctor_ids(doctor_page)
    if sorted(ids) != sorted(documented):
        failures.append(f"the finding ids of the schema and of {doctor_page} differ: only in the "
                        f"schema {sorted(set(ids) - set(documented))}, only in the manual "
                        f"{sorted(set(documented) - set(ids))}")
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


def write_docs(schema_path, host_page):
    schema = load_schema(schema_path)
    lines, begin, end = page_tables(host_page)
    if begin is None:
        print(f"{host_page} has no place for the tables between\n{BEGIN}\n{END}", file=sys.stderr)
        return 1
    lines[begin:end + 1] = tables(schema)
    with open(host_page, "w", encoding="utf-8") as text:
        text.write("\n".join(lines))
    return 0


def main(argv):
    commands = {"validate": (validate, 2), "check-docs": (check_docs, 3),
                "write-docs": (write_docs, 2)}
    if len(argv) < 2 or argv[1] not in commands or len(argv) - 2 != commands[argv[1]][1]:
        print(__doc__, file=sys.stderr)
        return 2
    return commands[argv[1]][0](*argv[2:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
