#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Every file says under which licence it is, and debian/copyright says the same.

   licence_headers.py ROOT                 the files' own lines, and debian/copyright's paragraphs
   licence_headers.py --licensecheck ROOT  licensecheck's reading of each file against debian/copyright

The files are found by walking the tree, never through git, so that a checkout, a git archive
and an unpacked source package are checked alike: what .gitignore names as a folder, build
trees (a CMakeCache.txt) and quilt's .pc are left out.

A source file (C++, JavaScript, Python, shell, CMake, HTML, SVG, the man page, debian/'s scripts)
carries an SPDX-License-Identifier line among its first five lines: GPL-2.0-or-later for the
port's code. A file that holds the show's own content (its tune, texts, font or figures) says so
with LicenseRef-show-content, beside GPL-2.0-or-later where it is code too, and names the
original show's authors in an SPDX-FileCopyrightText line. With debian/ in the tree, each file's
identifiers are those of the debian/copyright paragraph it falls under, and every pattern there
matches a file. --licensecheck exits 77 (a skip) without licensecheck or debian/copyright.
"""
import os
import re
import shutil
import subprocess
import sys

CODE = "GPL-2.0-or-later"
CONTENT = "LicenseRef-show-content"
ALLOWED_EXPRESSIONS = {CODE, f"{CODE} AND {CONTENT}", CONTENT}
CONTENT_HOLDER = "The authors of the original show"
SOURCE_SUFFIXES = (".cpp", ".h", ".js", ".mjs", ".py", ".sh", ".cmake", ".html", ".svg", ".6")
SOURCE_PATHS = {".ci/run", "debian/rules"}
HEADER_LINES = 5
# Files whose words licensecheck reads as licences they are not under, and why.
LICENSECHECK_MISREADS = {
    "debian/copyright": "quotes the licences it describes",
    "tests/web/package-lock.json": "records the licences of the npm packages it locks",
}


def is_source(path):
    if path.startswith("debian/tests/"):
        return path != "debian/tests/control"
    return path in SOURCE_PATHS or path.endswith(SOURCE_SUFFIXES) or path.rsplit("/", 1)[-1] == "CMakeLists.txt"


def ignored_folders(root):
    """.gitignore's folder entries: (anchored, name) pairs, '/build*/' is (True, 'build*')."""
    folders = []
    try:
        with open(os.path.join(root, ".gitignore"), encoding="utf-8") as ignore:
            for line in ignore:
                line = line.strip()
                if line.endswith("/") and not line.startswith(("#", "!")):
                    folders.append((line.startswith("/"), line.strip("/")))
    except FileNotFoundError:
        pass
    return folders


def glob_regex(pattern):
    """A glob whose '*' and '?' match '/' too, as debian/copyright's Files patterns do."""
    return re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern) + r"\Z")


def tree_files(root):
    folders = [(anchored, glob_regex(name)) for anchored, name in ignored_folders(root)]
    found = []
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        relative = "" if relative == "." else relative + "/"

        def kept(name):
            path = relative + name
            if name in (".git", ".pc") or os.path.exists(os.path.join(folder, name, "CMakeCache.txt")):
                return False
            return not any(rx.match(path if anchored else name) for anchored, rx in folders)

        subfolders[:] = sorted(s for s in subfolders if kept(s))
        found += [relative + f for f in sorted(files)]
    return found


def header(root, path):
    """The SPDX-License-Identifier expression and SPDX-FileCopyrightText texts of a file's head."""
    try:
        with open(os.path.join(root, path), encoding="utf-8") as source:
            lines = [source.readline() for _ in range(HEADER_LINES)]
    except UnicodeDecodeError:
        return None, []
    expression = None
    holders = []
    for line in lines:
        if m := re.search(r"SPDX-License-Identifier: (.*?)\s*(-->|\*/)?\s*$", line):
            expression = expression or m.group(1)
        if m := re.search(r"SPDX-FileCopyrightText: (.*?)\s*(-->|\*/)?\s*$", line):
            holders.append(m.group(1))
    return expression, holders


def copyright_paragraphs(root):
    """debian/copyright's Files paragraphs, in order: (patterns, licence names, copyright text)."""
    with open(os.path.join(root, "debian/copyright"), encoding="utf-8") as copyright_file:
        text = copyright_file.read()
    paragraphs = []
    for block in re.split(r"\n\s*\n", text):
        fields = {}
        name = None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line.strip()
            elif ":" in line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
        if "Files" in fields:
            names = fields["License"].splitlines()[0]
            paragraphs.append((fields["Files"].split(), set(re.split(r"\s+and\s+", names)), fields["Copyright"]))
    return paragraphs


def paragraph_of(paragraphs, path):
    """The last paragraph one of whose patterns matches the path (debian/copyright's rule)."""
    chosen = None
    for paragraph in paragraphs:
        if any(glob_regex(p).match(path) for p in paragraph[0]):
            chosen = paragraph
    return chosen


def check_headers(root, files):
    faults = []
    paragraphs = copyright_paragraphs(root) if os.path.exists(os.path.join(root, "debian/copyright")) else None
    for path in files:
        expression, holders = header(root, path)
        if expression is None:
            if is_source(path):
                faults.append(f"{path}: no SPDX-License-Identifier line in its first {HEADER_LINES} lines")
            continue
        if expression not in ALLOWED_EXPRESSIONS:
            faults.append(f"{path}: SPDX-License-Identifier {expression!r} is none of {sorted(ALLOWED_EXPRESSIONS)}")
            continue
        ids = set(expression.split(" AND "))
        if CONTENT in ids and not any(CONTENT_HOLDER in h for h in holders):
            faults.append(f"{path}: {CONTENT} without an SPDX-FileCopyrightText line for {CONTENT_HOLDER.lower()}")
        if paragraphs is not None:
            paragraph = paragraph_of(paragraphs, path)
            if paragraph is None:
                faults.append(f"{path}: in no Files paragraph of debian/copyright")
            elif paragraph[1] != ids:
                faults.append(f"{path}: says {expression}, debian/copyright says {' and '.join(sorted(paragraph[1]))}")
    if paragraphs is not None:
        for patterns, _, _ in paragraphs:
            for pattern in patterns:
                if not any(glob_regex(pattern).match(f) for f in files):
                    faults.append(f"debian/copyright: the pattern {pattern} matches no file")
    return faults


def check_licensecheck(root, files):
    """licensecheck's licence and holders of each file agree with its debian/copyright paragraph."""
    paragraphs = copyright_paragraphs(root)
    run = subprocess.run(["licensecheck", "--machine", "--copyright", "--shortname-scheme=spdx", "--lines=10", "--", *files],
                         cwd=root, capture_output=True, text=True, check=True)
    faults = []
    for line in run.stdout.splitlines():
        path, licences, holders = (line.split("\t") + ["", ""])[:3]
        path = path.removeprefix("./")
        holders = "" if holders == "*No copyright*" else holders
        if path in LICENSECHECK_MISREADS:
            continue
        paragraph = paragraph_of(paragraphs, path)
        if paragraph is None:
            faults.append(f"{path}: in no Files paragraph of debian/copyright")
            continue
        said = set(licences.split(" and/or "))
        expected = {"GPL-2", "GPL-2.0-or-later"} if CODE in paragraph[1] else set()
        expected |= paragraph[1] - {CODE, CONTENT}
        # licensecheck reads no licence where a file states none (README, data, pictures).
        if said != {"UNKNOWN"} and not said <= expected:
            faults.append(f"{path}: licensecheck reads {licences}, debian/copyright says {' and '.join(sorted(paragraph[1]))}")
        if said == {"UNKNOWN"} and is_source(path) and CODE in paragraph[1]:
            faults.append(f"{path}: licensecheck reads no licence, debian/copyright says {CODE}")
        if (CONTENT_HOLDER.lower() in holders.lower()) != (CONTENT in paragraph[1]) and holders:
            faults.append(f"{path}: licensecheck reads the holders {holders!r}, debian/copyright's are {paragraph[2]!r}")
    return faults


def main(argv):
    with_licensecheck = argv[1:2] == ["--licensecheck"]
    root = argv[-1]
    files = tree_files(root)
    if not any(is_source(f) for f in files):
        print(f"no source files found under {root}", file=sys.stderr)
        return 1
    if with_licensecheck:
        if shutil.which("licensecheck") is None:
            print("licensecheck is not installed (Debian package licensecheck): skipped", file=sys.stderr)
            return 77
        if not os.path.exists(os.path.join(root, "debian/copyright")):
            print("no debian/copyright in this tree (an upstream tarball): skipped", file=sys.stderr)
            return 77
        faults = check_licensecheck(root, files)
    else:
        faults = check_headers(root, files)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
