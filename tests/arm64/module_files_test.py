"""The ARM64 modules, read as files: no Windows on ARM runs here, so what a host on ARM64 sees
before it runs a byte of ours is checked on the files themselves. The machine, the exports, the
imports, that nothing needs start-up code, and every resource: the property list against the
published layout byte for byte, every other resource against the x64 module of the same name
(which the x64 tests check under Wine)."""

import os
import struct
import sys
import unittest

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import oracle  # noqa: E402

PLUGINS = os.environ["VELLOWAY_PLUGINS"]
X64_PLUGINS = os.environ["VELLOWAY_X64_PLUGINS"]


def menu_label(name):
    """What the deliverable's property list names it, as the host's menu shows it: the count byte
    and the counted bytes (zero bytes fill the 16), from the tests' facts."""
    menu_name = oracle.facts(name)["menu-name"]
    return bytes([len(menu_name)]) + menu_name


def edits_transparency(name):
    """Whether it accepts the two editable-transparency filter cases."""
    return oracle.facts(name)["edits"] == "transparency"

SYSTEM_DLLS = {"KERNEL32.DLL", "USER32.DLL", "GDI32.DLL", "MSVCRT.DLL"}
# What the compiler may call on its own; nothing else of the C run-time is there to call.
RUNTIME_ROUTINES = {b"memcpy", b"memmove", b"memset"}
IMAGE_FILE_MACHINE_ARM64 = 0xAA64
PE32_PLUS = 0x20B
IMAGE_FILE_DLL = 0x2000


def four_cc(code):
    """A four-character code as the list stores it: a little-endian 32-bit integer."""
    return struct.pack("<I", int.from_bytes(code, "big"))


def prop(key, value):
    return four_cc(b"8BIM") + four_cc(key) + struct.pack("<ii", 0, len(value)) + value


def expected_pipl(name, editable):
    handled, declined = b"\x01\x01\x00\x00", b"\x00\x00\x00\x00"
    cases = [handled] * 3 + [handled if editable else declined] * 2 + [handled] * 2
    props = [
        prop(b"kind", four_cc(b"8BFM")),
        prop(b"name", name.ljust(16, b"\x00")),
        prop(b"catg", b"\x08Velloway".ljust(16, b"\x00")),
        prop(b"vers", struct.pack("<I", 4 << 16)),
        prop(b"wa64", b"ENTRYPOINT\x00\x00"),
        prop(b"mode", bytes([0x50, 0, 0, 0])),  # Grayscale 0x4000 | RGB 0x1000, high byte first
        prop(b"fici", b"".join(cases)),
    ]
    return struct.pack("<hii", 1, 0, len(props)) + b"".join(props)


def resources(pe):
    """Every resource as {(type, name, language): bytes}; names and types as text."""
    found = {}
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in kind.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                key = (str(kind.name or kind.id), str(name.name or name.id), language.id)
                found[key] = pe.get_data(entry.OffsetToData, entry.Size)
    return found


class ArmModules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(PLUGINS, "modules.txt")) as f:
            cls.names = [line.strip() for line in f if line.strip()]
        cls.modules = {n: pefile.PE(os.path.join(PLUGINS, n + ".8bf")) for n in cls.names}

    def test_the_list_names_every_deliverable(self):
        self.assertEqual(sorted(self.names), sorted(oracle.deliverables()))

    def test_each_is_an_arm64_dll_without_time_stamp_or_debug_data(self):
        for name, pe in self.modules.items():
            with self.subTest(name):
                self.assertEqual(pe.FILE_HEADER.Machine, IMAGE_FILE_MACHINE_ARM64)
                self.assertEqual(pe.OPTIONAL_HEADER.Magic, PE32_PLUS)
                self.assertTrue(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL)
                self.assertEqual(pe.FILE_HEADER.TimeDateStamp, 0)
                self.assertFalse(hasattr(pe, "DIRECTORY_ENTRY_DEBUG"))

    def test_exports_are_the_entry_and_the_dialog_procedure_by_ordinal(self):
        for name, pe in self.modules.items():
            with self.subTest(name):
                table = pe.DIRECTORY_ENTRY_EXPORT
                self.assertEqual(pe.get_string_at_rva(table.struct.Name), (name + ".8bf").encode())
                self.assertEqual(sorted((e.ordinal, e.name) for e in table.symbols),
                                 [(1, b"ENTRYPOINT"), (2, b"DissolveProc")])
                for e in table.symbols:
                    self.assertIsNone(e.forwarder)
                    self.assertTrue(self.in_code(pe, e.address), e.name)

    def test_imports_only_the_four_system_dlls_and_no_run_time(self):
        for name, pe in self.modules.items():
            with self.subTest(name):
                dlls = {i.dll.decode().upper(): {r.name for r in i.imports}
                        for i in pe.DIRECTORY_ENTRY_IMPORT}
                self.assertLessEqual(set(dlls), SYSTEM_DLLS)
                self.assertLessEqual(dlls.get("MSVCRT.DLL", set()), RUNTIME_ROUTINES)
                self.assertIn(b"GlobalAlloc", dlls["KERNEL32.DLL"])
                self.assertIn(b"DialogBoxParamA", dlls["USER32.DLL"])

    def test_nothing_waits_for_start_up_code(self):
        # Without a run-time nobody runs constructors or thread-local set-up: a module needing
        # either would start half made. The entry must be DllMain's code itself.
        for name, pe in self.modules.items():
            with self.subTest(name):
                sections = {s.Name.rstrip(b"\x00") for s in pe.sections}
                self.assertFalse(sections & {b".ctors", b".dtors", b".CRT", b".tls", b".init_array"})
                self.assertFalse(hasattr(pe, "DIRECTORY_ENTRY_TLS"))
                self.assertTrue(self.in_code(pe, pe.OPTIONAL_HEADER.AddressOfEntryPoint))

    def test_property_list_names_the_arm64_entry_byte_for_byte(self):
        for name, pe in self.modules.items():
            with self.subTest(name):
                found = resources(pe)
                pipl = found[("PIPL", "16000", 1033)]
                label, editable = menu_label(name), edits_transparency(name)
                self.assertEqual(len(pipl), 206)
                self.assertEqual(pipl, expected_pipl(label, editable))
                self.assertEqual(pipl[114 + 4:114 + 8], b"46aw")

    def test_every_other_resource_is_the_x64_modules_byte_for_byte(self):
        for name, pe in self.modules.items():
            with self.subTest(name):
                mine = resources(pe)
                x64 = resources(pefile.PE(os.path.join(X64_PLUGINS, name + ".8bf")))
                self.assertEqual(sorted(mine), sorted(x64))
                self.assertGreater(len(mine), 10)
                for key in mine:
                    if key[0] != "PIPL":
                        self.assertEqual(mine[key], x64[key], key)
                # The two lists differ only in the key of the entry's code property.
                a, b = mine[("PIPL", "16000", 1033)], x64[("PIPL", "16000", 1033)]
                self.assertEqual((a[118:122], b[118:122]), (b"46aw", b"4668"))
                self.assertEqual(a[:118] + a[122:], b[:118] + b[122:])

    @staticmethod
    def in_code(pe, rva):
        executable = pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]
        return any(s.VirtualAddress <= rva < s.VirtualAddress + s.Misc_VirtualSize and
                   s.Characteristics & executable for s in pe.sections)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
