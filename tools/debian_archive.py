#!/usr/bin/env python3
"""Finds the Debian archive this machine installs from, in its own apt sources.

The scripts that fetch Debian packages or sources (tools/third-party.sh, tools/arm64-root.sh) take
the archive from here, so that a machine behind its own mirror needs nothing else and no archive
address is written into the project. Both forms of apt's sources are read: the deb822 `.sources`
files and the one-line `sources.list` form (`deb [options] URI SUITE COMPONENT...`).

  debian_archive.py uri SUITE       the URI of the first enabled entry that serves SUITE main
  debian_archive.py deb-src SUITE   a deb822 `deb-src` entry for that archive: its suites of that
                                    URI (SUITE, SUITE-updates, ...), main, its Signed-By
--sources-list FILE and --sources-parts DIR read other files (the tests' fixtures); by default
/etc/apt/sources.list and /etc/apt/sources.list.d. Exit 1, with what to add, when no entry serves
SUITE main.
"""

import argparse
import glob
import os
import sys


class Entry:
    def __init__(self, origin, types, uris, suites, components, options):
        self.origin = origin  # "FILE:LINE", for messages
        self.types = types
        self.uris = uris
        self.suites = suites
        self.components = components
        self.options = options  # lower-case option name -> list of raw value lines


def read_one_line_form(path):
    """Entries of a sources.list-style file: `TYPE [opt=value ...] URI SUITE [COMPONENT...]`."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            options = {}
            if "[" in line:
                head, _, rest = line.partition("[")
                inside, closed, tail = rest.partition("]")
                if not closed:
                    continue  # unterminated options: apt refuses the line too
                for option in inside.split():
                    name, _, value = option.partition("=")
                    name = name.rstrip("+-").lower()
                    options[name] = [value]
                line = head + " " + tail
            words = line.split()
            if len(words) < 3 or words[0] not in ("deb", "deb-src"):
                continue
            entries.append(Entry("%s:%d" % (path, number), [words[0]], [words[1]], [words[2]],
                                 words[3:], options))
    return entries


def read_deb822(path):
    """Entries of a deb822 .sources file: paragraphs of `Field: value`, continuation lines
    indented, `#` comments; `Enabled: no` turns a paragraph off."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    paragraph, start = [], 0
    for number, line in enumerate(lines + [""], 1):
        if line.startswith("#"):
            continue
        if line.strip():
            if not paragraph:
                start = number
            paragraph.append(line)
            continue
        if paragraph:
            entry = deb822_entry(paragraph, "%s:%d" % (path, start))
            if entry:
                entries.append(entry)
            paragraph = []
    return entries


def deb822_entry(paragraph, origin):
    fields, name = {}, None
    for line in paragraph:
        if line[0] in " \t":
            if name is not None:
                fields[name].append(line)
            continue
        name, _, value = line.partition(":")
        name = name.strip().lower()
        fields[name] = [value.strip()]

    def words(field):
        return " ".join(fields.get(field, [])).split()

    if words("enabled") and words("enabled")[0].lower() == "no":
        return None
    types, uris, suites = words("types"), words("uris"), words("suites")
    if not types or not uris or not suites:
        return None
    options = {k: v for k, v in fields.items()
               if k not in ("types", "uris", "suites", "components", "enabled")}
    return Entry(origin, types, uris, suites, words("components"), options)


def read_sources(sources_list, sources_parts):
    entries = []
    if os.path.isfile(sources_list):
        entries += read_one_line_form(sources_list)
    for path in sorted(glob.glob(os.path.join(sources_parts, "*"))):
        if path.endswith(".list"):
            entries += read_one_line_form(path)
        elif path.endswith(".sources"):
            entries += read_deb822(path)
    return entries


def serves(entry, suite, uri=None):
    return (suite in entry.suites and "main" in entry.components and
            (uri is None or uri in entry.uris) and
            not any(u.startswith("cdrom:") for u in entry.uris))


def archive(entries, suite):
    """The first entry serving SUITE main, and its first URI."""
    for entry in entries:
        if serves(entry, suite):
            uri = next(u for u in entry.uris if not u.startswith("cdrom:"))
            return entry, uri
    return None, None


def deb_src_entry(entries, entry, uri, suite):
    """The deb-src entry for URI: every suite of SUITE's family any entry names at that URI."""
    suites = []
    for e in entries:
        if uri in e.uris and "main" in e.components:
            suites += [s for s in e.suites if (s == suite or s.startswith(suite + "-")) and s not in suites]
    lines = ["Types: deb-src", "URIs: " + uri, "Suites: " + " ".join(suites), "Components: main"]
    signed = entry.options.get("signed-by")
    if signed:
        # A key file's path, fingerprints, or a key block whose continuation lines come as they are.
        lines.append(("Signed-By: " + signed[0]).rstrip())
        lines += signed[1:]
    trusted = entry.options.get("trusted")
    if trusted:
        lines.append("Trusted: " + trusted[0])
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("what", choices=["uri", "deb-src"])
    parser.add_argument("suite")
    parser.add_argument("--sources-list", default="/etc/apt/sources.list")
    parser.add_argument("--sources-parts", default="/etc/apt/sources.list.d")
    args = parser.parse_args()
    entries = read_sources(args.sources_list, args.sources_parts)
    entry, uri = archive(entries, args.suite)
    if entry is None:
        sys.stderr.write(
            "no apt source of this machine serves Debian %s main (read: %s, %s/*.list, %s/*.sources).\n"
            "Add the Debian archive or mirror you install from, e.g. the line\n"
            "  deb MIRROR %s main\n"
            "in %s, MIRROR being its address, then run apt-get update.\n"
            % (args.suite, args.sources_list, args.sources_parts, args.sources_parts, args.suite,
               args.sources_list))
        return 1
    if args.what == "uri":
        print(uri)
    else:
        sys.stdout.write(deb_src_entry(entries, entry, uri, args.suite))
    return 0


if __name__ == "__main__":
    sys.exit(main())
