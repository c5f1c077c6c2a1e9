#!/usr/bin/env python3
"""An application that no one here wrote: loads libhwport.so with ctypes, as
any outside program would, and calls all four functions.

    ctypes_client.py PATH/libhwport.so

On a machine where the kernel refuses port access the calls must return the
documented values (0xFF, 0xFFFF, the value as passed) and never crash the
caller, from any thread. Where this process could gain port access, the
calls would reach real hardware, so the test skips (exit status 77).
"""

import ctypes
import sys
import threading
import unittest

SKIP = 77
LIBRARY = None


def may_access_ports():
    """Asks the kernel the way the library would, and gives back anything
    granted, so that the library's own first call starts from the same
    ground."""
    libc = ctypes.CDLL(None, use_errno=True)
    if not hasattr(libc, "ioperm"):
        return False  # no port instructions on this processor
    libc.ioperm.argtypes = [ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int]
    libc.iopl.argtypes = [ctypes.c_int]
    if libc.ioperm(0x100, 2, 1) == 0:
        libc.ioperm(0x100, 2, 0)
        return True
    if libc.iopl(3) == 0:
        libc.iopl(0)
        return True
    return False


def load(path):
    lib = ctypes.CDLL(path)
    for name, args in (("ReadBytePort", 1), ("ReadWordPort", 1), ("WriteBytePort", 2), ("WriteWordPort", 2)):
        function = getattr(lib, name)
        function.argtypes = [ctypes.c_uint32] * args
        function.restype = ctypes.c_uint16
    return lib


class RefusedAccess(unittest.TestCase):
    def test_every_call_returns_the_documented_value(self):
        lib = LIBRARY
        cases = [
            ("ReadBytePort", (0x100,), 0xFF),
            ("ReadBytePort", (0x10100,), 0xFF),
            ("ReadWordPort", (0x100,), 0xFFFF),
            ("ReadWordPort", (0xFFFF,), 0xFFFF),
            ("WriteBytePort", (0x100, 0x1234), 0x1234),
            ("WriteBytePort", (0x10100, 0x12345), 0x2345),
            ("WriteWordPort", (0x100, 0xBEEF), 0xBEEF),
            ("WriteWordPort", (0xFFFFFFFF, 0xFFFFFFFF), 0xFFFF),
        ]
        for name, args, expected in cases:
            with self.subTest(call="%s%s" % (name, tuple(hex(a) for a in args))):
                self.assertEqual(getattr(lib, name)(*args), expected)

    def test_calls_from_several_threads(self):
        lib = LIBRARY
        wrong = []

        def work(offset):
            for i in range(500):
                port = 0x100 + (i + offset) % 8
                got = (lib.ReadBytePort(port), lib.ReadWordPort(port),
                       lib.WriteBytePort(port, i), lib.WriteWordPort(port, 0x10000 + i))
                if got != (0xFF, 0xFFFF, i, i):
                    wrong.append(got)

        threads = [threading.Thread(target=work, args=(t,)) for t in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(wrong, [])


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: ctypes_client.py PATH/libhwport.so", file=sys.stderr)
        sys.exit(2)
    if may_access_ports():
        print("skipped: this process may access I/O ports, the calls would reach real hardware")
        sys.exit(SKIP)
    LIBRARY = load(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
