#!/usr/bin/env python3
"""Writes unicode_tables.h, the host's tables of code points that show blank
or take no column, from the Unicode Character Database.

    unicode_tables.py [--ucd DIR] OUTPUT     writes OUTPUT
    unicode_tables.py [--ucd DIR] --check H  exits 1 when H differs from what
                                             it would write

DIR holds UnicodeData.txt, PropList.txt and DerivedCoreProperties.txt, all of
one version (Debian's unicode-data: /usr/share/unicode). The header names that
version. The rules:

invisible -- a character that shows blank or not at all, so that a user name
    of such characters alone looks like no name: every code point that has
    White_Space (PropList.txt) or Default_Ignorable_Code_Point
    (DerivedCoreProperties.txt, which takes in the unassigned code points
    reserved as ignorable), every one of General_Category Cf (UnicodeData.txt),
    and every character whose glyph is blank by its own definition: those
    whose name ends in the word BLANK, such as U+2800 BRAILLE PATTERN BLANK,
    which Unicode gives none of the three properties.

zero width -- a code point a terminal gives no column, as wcwidth does:
    General_Category Cc, Mn, Me and Cf (but U+00AD SOFT HYPHEN, which shows as
    a hyphen), and the Hangul medial vowels and final consonants U+1160 to
    U+11FF and U+D7B0 to U+D7FF, which join the syllable before them.
"""

import argparse
import os
import re
import sys
import textwrap

DEFAULT_UCD = "/usr/share/unicode"
MAX_CODE_POINT = 0x10FFFF


def read_version(path):
    """The version in a UCD file's first line, "# NAME-15.0.0.txt"."""
    with open(path, encoding="utf-8") as file:
        first = file.readline()
    match = re.match(r"#\s*\S+-(\d+\.\d+\.\d+)\.txt", first)
    if not match:
        sys.exit(f"{path}: no version in its first line: {first.strip()!r}")
    return match.group(1)


def read_property(path, name):
    """The code points that have the binary property `name` in a file of
    lines "0009..000D ; White_Space # ...". """
    points = set()
    with open(path, encoding="utf-8") as file:
        for line in file:
            fields = line.split("#", 1)[0].split(";")
            if len(fields) < 2 or fields[1].strip() != name:
                continue
            span = fields[0].strip().split("..")
            first = int(span[0], 16)
            last = int(span[-1], 16)
            points.update(range(first, last + 1))
    if not points:
        sys.exit(f"{path}: no code point has {name}")
    return points


def read_unicode_data(path):
    """Each assigned code point's name and General_Category; the ranges that
    UnicodeData.txt gives as a First and a Last line are filled in."""
    names = {}
    categories = {}
    first = None
    with open(path, encoding="utf-8") as file:
        for line in file:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 3:
                continue
            point = int(fields[0], 16)
            name, category = fields[1], fields[2]
            if name.endswith(", First>"):
                first = point
                continue
            if name.endswith(", Last>"):
                for each in range(first, point + 1):
                    categories[each] = category
                first = None
                continue
            names[point] = name
            categories[point] = category
    return names, categories


def ranges(points):
    """Sorted, merged [first, last] ranges of a set of code points."""
    merged = []
    for point in sorted(points):
        if merged and merged[-1][1] + 1 == point:
            merged[-1][1] = point
        else:
            merged.append([point, point])
    return merged


def table(name, spans):
    lines = ["// clang-format off", f"inline constexpr Range {name}[] = {{"]
    row = []
    for first, last in spans:
        row.append(f"{{0x{first:04X}, 0x{last:04X}}},")
        if len(row) == 4:
            lines.append("    " + " ".join(row))
            row = []
    if row:
        lines.append("    " + " ".join(row))
    lines.append("};")
    lines.append("// clang-format on")
    return "\n".join(lines)


def comment(text):
    """`text` as // lines of at most 100 columns."""
    return "\n".join("// " + line for line in textwrap.wrap(text, 97))


def generate(ucd):
    files = {
        "data": os.path.join(ucd, "UnicodeData.txt"),
        "props": os.path.join(ucd, "PropList.txt"),
        "derived": os.path.join(ucd, "DerivedCoreProperties.txt"),
    }
    versions = {read_version(files["props"]), read_version(files["derived"])}
    if len(versions) != 1:
        sys.exit(f"{ucd}: PropList.txt and DerivedCoreProperties.txt are of different "
                 f"versions: {sorted(versions)}")
    version = versions.pop()
    names, categories = read_unicode_data(files["data"])

    blank_glyphs = {point for point, name in names.items() if name.split()[-1] == "BLANK"}
    invisible = (read_property(files["props"], "White_Space")
                 | read_property(files["derived"], "Default_Ignorable_Code_Point")
                 | {point for point, category in categories.items() if category == "Cf"}
                 | blank_glyphs)
    zero_width = ({point for point, category in categories.items()
                   if category in ("Cc", "Mn", "Me", "Cf")} - {0x00AD}
                  | set(range(0x1160, 0x1200)) | set(range(0xD7B0, 0xD800)))
    blank_list = ", ".join(f"U+{point:04X} {names[point]}" for point in sorted(blank_glyphs))

    return f"""// Generated by unicode_tables.py from the Unicode Character Database
// {version}: do not edit. After an update of the database (Debian's
// unicode-data), run `python3 unicode_tables.py include/support/unicode_tables.h`
// in the folder of the script; a test compares this file with what the
// script writes from the installed database.
#ifndef AUTOLOGON_HOST_UNICODE_TABLES_H
#define AUTOLOGON_HOST_UNICODE_TABLES_H

#include <algorithm>
#include <cstddef>
#include <iterator>

namespace unicode_tables {{

// The version of Unicode the tables follow.
inline constexpr char kUnicodeVersion[] = "{version}";

struct Range {{
   char32_t first;
   char32_t last;
}};

{comment("Code points that show blank or not at all: White_Space, Default_Ignorable_Code_Point "
          "(the unassigned ones reserved as such too), General_Category Cf, and the "
          "characters whose glyph is blank by their own definition, the name of which ends "
          "in BLANK: " + blank_list + ".")}
{table("kInvisible", ranges(invisible))}

// Code points a terminal gives no column, as wcwidth does: General_Category
// Cc, Mn, Me and Cf but U+00AD SOFT HYPHEN, and the Hangul medial vowels and
// final consonants (U+1160 to U+11FF, U+D7B0 to U+D7FF).
{table("kZeroWidth", ranges(zero_width))}

// Whether `c` is in one of `table`'s ranges, which are sorted and apart.
template <std::size_t N>
constexpr bool InRanges(const Range (&table)[N], char32_t c) {{
   const Range *const after =
       std::upper_bound(std::begin(table), std::end(table), c,
                        [](char32_t code, const Range &range) {{ return code < range.first; }});
   return after != std::begin(table) && c <= (after - 1)->last;
}}

}}  // namespace unicode_tables

#endif
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ucd", default=DEFAULT_UCD,
                        help="the folder of the Unicode Character Database files")
    parser.add_argument("--check", action="store_true",
                        help="compare OUTPUT with what would be written instead of writing it")
    parser.add_argument("output")
    arguments = parser.parse_args()
    try:
        text = generate(arguments.ucd)
    except OSError as error:
        sys.exit(f"{error.filename}: {error.strerror}. The Unicode Character Database is "
                 f"Debian's package unicode-data (scripts/install-deps tests).")
    if arguments.check:
        try:
            with open(arguments.output, encoding="utf-8") as file:
                current = file.read()
        except OSError as error:
            sys.exit(f"{arguments.output}: {error.strerror}")
        if current != text:
            sys.exit(f"{arguments.output} is not what unicode_tables.py writes from "
                     f"{arguments.ucd}: it was edited by hand, or the database was updated. "
                     f"Run python3 unicode_tables.py {os.path.basename(arguments.output)} "
                     f"beside it.")
        print(f"{arguments.output} is current")
        return
    with open(arguments.output, "w", encoding="utf-8") as file:
        file.write(text)


if __name__ == "__main__":
    main()
