#!/usr/bin/env python3
"""Proves the binary check: builds libhwport.so and hwport.dll the right way
and with one defect at a time, and asserts that the check accepts the right
builds and rejects each broken one for the reason of its defect.

Environment: HWPORT_SOURCE_DIR (the hwport folder), HWPORT_CC (host C
compiler), HWPORT_MINGW_CC (i686 mingw-w64 compiler; DLL cases are skipped
when it is empty).
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hwport_check  # noqa: E402

SOURCE = os.environ.get("HWPORT_SOURCE_DIR", os.path.join(os.path.dirname(__file__), ".."))
CC = os.environ.get("HWPORT_CC", "cc")
MINGW_CC = os.environ.get("HWPORT_MINGW_CC", "")
FIXTURE = os.path.join(SOURCE, "tests", "dll_variants.c")

STDCALL_DEF = """LIBRARY hwport.dll
EXPORTS
  ReadBytePort = ReadBytePort@4 @1
  ReadWordPort = ReadWordPort@4 @2
  WriteBytePort = WriteBytePort@8 @3
  WriteWordPort = WriteWordPort@8 @4
"""

# name: (macros, .def text, link with the real recipe?, expected problem)
DLL_VARIANTS = {
    "cdecl": (["-DCDECL"],
              "LIBRARY hwport.dll\nEXPORTS\n  ReadBytePort @1\n  ReadWordPort @2\n"
              "  WriteBytePort @3\n  WriteWordPort @4\n",
              True, "returns popping 0 bytes, expected 4"),
    "decorated names": ([],
                        "LIBRARY hwport.dll\nEXPORTS\n  ReadBytePort@4 @1\n  ReadWordPort@4 @2\n"
                        "  WriteBytePort@8 @3\n  WriteWordPort@8 @4\n",
                        True, "export names ['ReadBytePort@4'"),
    "swapped ordinals": ([], STDCALL_DEF.replace("@4 @1", "@4 @X").replace("@4 @2", "@4 @1").replace("@X", "@2"),
                         True, "ReadBytePort on ordinal 2, expected ordinal 1"),
    "no zero-extension": (["-DNO_ZERO_EXTENSION"], STDCALL_DEF, True,
                          "returns the byte read without zero-extending it"),
    "value before port": (["-DVALUE_FIRST"], STDCALL_DEF, True,
                          "the port does not come from the first argument slot"),
    "forwarder": ([], STDCALL_DEF.replace("ReadWordPort@4 @2", "kernel32.Beep @2"), True,
                  "ordinal 2 (ReadWordPort) is a forwarder"),
    "C runtime": ([], STDCALL_DEF, False, "has imports"),
}


def run(cmd):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    if result.returncode != 0:
        raise AssertionError("build failed: %s\n%s" % (" ".join(cmd), result.stdout))


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Builds(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)


@unittest.skipUnless(MINGW_CC, "no i686 mingw-w64 cross compiler")
class DllCheck(Builds):
    def build(self, macros, def_text, real_recipe):
        with open(self.path("hwport.def"), "w") as f:
            f.write(def_text)
        cmd = [MINGW_CC, "-O2", "-ffreestanding", "-fno-asynchronous-unwind-tables"] + macros
        if real_recipe:
            cmd += ["-nostdlib", "-Wl,-e,0", "-Wl,-T," + os.path.join(SOURCE, "hwport_win32.ld")]
        run(cmd + ["-shared", "-o", self.path("hwport.dll"), FIXTURE, self.path("hwport.def")])
        return hwport_check.check_dll(read(self.path("hwport.dll")))

    def test_correct_fixture_passes(self):
        self.assertEqual(self.build([], STDCALL_DEF, True), [])

    def test_each_broken_build_is_rejected_for_its_defect(self):
        for name, (macros, def_text, real_recipe, expected) in DLL_VARIANTS.items():
            with self.subTest(variant=name):
                problems = self.build(macros, def_text, real_recipe)
                self.assertTrue(any(expected in p for p in problems),
                                "%r not among %r" % (expected, problems))

    def test_c_runtime_build_also_has_an_entry_point(self):
        problems = self.build([], STDCALL_DEF, False)
        self.assertTrue(any("entry point" in p for p in problems), problems)

    def test_garbage_is_rejected(self):
        self.assertTrue(hwport_check.check_dll(b"MZ" + b"\0" * 100))
        self.assertTrue(hwport_check.check_dll(b"\x7fELF"))


HELPER = '__attribute__((visibility("default"))) int hwport_helper(void) { return 1; }\n'
CONSTRUCTOR = "static volatile int started;\n__attribute__((constructor)) static void start(void) { started = 1; }\n"
GOOD_FLAGS = ["-O2", "-fPIC", "-shared", "-fvisibility=hidden", "-nostartfiles",
              "-Wl,-soname,libhwport.so.1"]

# name: (flags, extra source, expected problem)
ELF_VARIANTS = {
    "an extra export": (GOOD_FLAGS, HELPER, "exports ['ReadBytePort', 'ReadWordPort', 'WriteBytePort', "
                        "'WriteWordPort', 'hwport_helper']"),
    "a misspelt export": (GOOD_FLAGS + ["-DWriteWordPort=WriteWordPorts"], "", "'WriteWordPorts'"),
    "no soname": ([f for f in GOOD_FLAGS if "soname" not in f], "", "no soname"),
    "start files": ([f for f in GOOD_FLAGS if f != "-nostartfiles"], "", "runs code at load or unload"),
    "a constructor": (GOOD_FLAGS, CONSTRUCTOR, "constructor or destructor array"),
}


class ElfCheck(Builds):
    def build(self, flags, extra):
        sources = [os.path.join(SOURCE, "hwport.c")]
        if extra:
            with open(self.path("extra.c"), "w") as f:
                f.write(extra)
            sources.append(self.path("extra.c"))
        run([CC] + flags + ["-I" + SOURCE, "-o", self.path("libhwport.so")] + sources)
        return hwport_check.check_elf(read(self.path("libhwport.so")))

    def test_correct_build_passes(self):
        self.assertEqual(self.build(GOOD_FLAGS, ""), [])

    def test_each_broken_build_is_rejected_for_its_defect(self):
        for name, (flags, extra, expected) in ELF_VARIANTS.items():
            with self.subTest(variant=name):
                problems = self.build(flags, extra)
                self.assertTrue(any(expected in p for p in problems),
                                "%r not among %r" % (expected, problems))

    def test_executable_is_rejected(self):
        with open(self.path("main.c"), "w") as f:
            f.write("int main(void) { return 0; }\n")
        run([CC, "-no-pie", "-o", self.path("main"), self.path("main.c")])
        self.assertIn("not a shared object", " ".join(hwport_check.check_elf(read(self.path("main")))))


if __name__ == "__main__":
    unittest.main(verbosity=2)
