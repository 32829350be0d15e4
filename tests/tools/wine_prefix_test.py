"""The build's Wine prefixes as tools/wine-run.sh makes them: copies of the clone's template
that share the files Wine installs (so a prefix costs megabytes, not a gigabyte) and own every
file Wine writes into, so that no prefix's registry or settings reach the template."""

import os
import unittest

TEMPLATES = os.environ.get("VELLOWAY_WINE_TEMPLATES") or os.path.join(os.environ["VELLOWAY_SOURCE"],
                                                                     "build-wine-templates")
PREFIXES = [os.environ["VELLOWAY_WINEPREFIX"], os.environ["VELLOWAY_WINEPREFIX_NO_DISPLAY"]]
SHARED = (".dll", ".exe", ".drv", ".sys", ".nls")
WRITTEN = ("system.reg", "user.reg", "userdef.reg", "drive_c/windows/win.ini", "drive_c/windows/system.ini")


def template_of(prefix):
    with open(os.path.join(prefix, "velloway-prefix.stamp")) as f:
        return os.path.join(TEMPLATES, f.read().strip())


class WinePrefixes(unittest.TestCase):
    def test_each_prefix_shares_what_wine_installs_and_owns_what_it_writes(self):
        for prefix in PREFIXES:
            with self.subTest(prefix=prefix):
                template = template_of(prefix)
                self.assertTrue(os.path.isfile(os.path.join(template, "system.reg")), template)
                shared = own = 0
                for folder, _, names in os.walk(os.path.join(template, "drive_c", "windows")):
                    for name in names:
                        there = os.path.join(folder, name)
                        here = os.path.join(prefix, os.path.relpath(there, template))
                        if name.lower().endswith(SHARED):
                            self.assertTrue(os.path.samefile(here, there), here)
                            shared += os.stat(there).st_size
                # Wine's 32-bit libraries alone are over 0.5 GB; what is the prefix's own, a few MB.
                self.assertGreater(shared, 500 << 20)
                for name in WRITTEN:
                    here, there = os.path.join(prefix, name), os.path.join(template, name)
                    self.assertFalse(os.path.samefile(here, there), here)
                    own += os.stat(here).st_size
                self.assertLess(own, 16 << 20)


if __name__ == "__main__":
    unittest.main(argv=[__file__, "-v"])
