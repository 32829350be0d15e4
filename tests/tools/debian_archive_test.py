"""tools/debian_archive.py: which archive the scripts that fetch from Debian take from the
machine's own apt sources, in both of apt's forms, and the message when there is none. Each
fixture folder holds a sources.list and/or a sources.list.d as a machine would."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "tools", "debian_archive.py")
FIXTURES = os.path.join(HERE, "fixtures", "apt")


# The fixtures name their archives (@MIRROR@, @SECURITY@, ...); each is filled in with a folder
# of the test's own, as a local mirror is named, so that no address is written into the project.
WORK = tempfile.mkdtemp(prefix="debian-archive-test-")


def address(name):
    return "file:" + os.path.join(WORK, name.lower())


def filled(fixture):
    folder = os.path.join(WORK, fixture)
    if not os.path.isdir(folder):
        shutil.copytree(os.path.join(FIXTURES, fixture), folder)
        for at, _, files in os.walk(folder):
            for name in files:
                path = os.path.join(at, name)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for token in set(re.findall(r"@([A-Z]+)@", text)):
                    text = text.replace("@%s@" % token, address(token))
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
    return folder


def ask(fixture, what, suite="bookworm"):
    folder = filled(fixture)
    return subprocess.run([sys.executable, SCRIPT, what, suite,
                           "--sources-list", os.path.join(folder, "sources.list"),
                           "--sources-parts", os.path.join(folder, "sources.list.d")],
                          capture_output=True, text=True, timeout=60)


# fixture: (the URI, the deb-src entry written for it)
FOUND = {
    # A vendor's .sources sorts first and the security archive comes first in debian.sources;
    # a .list.disabled file is not read.
    "deb822": (address("MIRROR"),
               "Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\nComponents: main\n"
               "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n" % address("MIRROR")),
    # Options in brackets (with and without spaces inside), comments, the security line first;
    # the suites of the same address that carry main (not backports' contrib), each once.
    "one-line": (address("MIRROR"),
                 "Types: deb-src\nURIs: %s\nSuites: bookworm bookworm-updates\n"
                 "Components: main\nSigned-By: /etc/apt/keyrings/mirror.gpg\n" % address("MIRROR")),
    # An entry with "Enabled: no" is passed over, and so is a CD; a local mirror's options kept.
    "disabled-then-list": (address("LOCAL"),
                           "Types: deb-src\nURIs: %s\nSuites: bookworm\n"
                           "Components: main\nTrusted: yes\n" % address("LOCAL")),
    # Two addresses in one entry (the first is taken) and a key block written inline, kept as it is.
    "inline-key": (address("MIRROR") + "/",
                   "Types: deb-src\nURIs: %s/\nSuites: bookworm\n"
                   "Components: main\nSigned-By:\n -----BEGIN PGP PUBLIC KEY BLOCK-----\n .\n"
                   " mDMEZXxlbXBsZRYJKwYBBAHaRw8BAQdAexample\n -----END PGP PUBLIC KEY BLOCK-----\n"
                   % address("MIRROR")),
}


class DebianArchive(unittest.TestCase):
    def test_the_archive_the_machine_installs_from_is_found_in_either_form(self):
        for fixture, (uri, deb_src) in FOUND.items():
            with self.subTest(fixture=fixture):
                answer = ask(fixture, "uri")
                self.assertEqual((answer.returncode, answer.stdout, answer.stderr), (0, uri + "\n", ""))
                answer = ask(fixture, "deb-src")
                self.assertEqual((answer.returncode, answer.stdout, answer.stderr), (0, deb_src, ""))

    def test_without_an_archive_for_the_suite_it_stops_and_says_what_to_add(self):
        # Only security, another release, bookworm without main, and a vendor: nothing to use.
        for fixture, suite in (("none", "bookworm"), ("deb822", "trixie"), ("one-line", "bullseye")):
            for what in ("uri", "deb-src"):
                with self.subTest(fixture=fixture, suite=suite, what=what):
                    answer = ask(fixture, what, suite)
                    self.assertEqual(answer.returncode, 1)
                    self.assertEqual(answer.stdout, "")
                    self.assertIn("no apt source of this machine serves Debian %s main" % suite, answer.stderr)
                    self.assertIn("deb MIRROR %s main" % suite, answer.stderr)
                    self.assertIn(os.path.join(WORK, fixture, "sources.list"), answer.stderr)


if __name__ == "__main__":
    try:
        unittest.main()
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
