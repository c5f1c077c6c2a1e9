#!/usr/bin/env python3
"""Checks libhwport.so and hwport.dll as their loaders see them.

    hwport_check.py elf libhwport.so
    hwport_check.py dll hwport.dll

Linux library: the dynamic symbol table exports exactly the four functions,
the library has a soname, needs nothing but the C library and runs no code
at load or unload (no init or fini entries).

DLL: a PE32 DLL for i386 with entry point 0, no import, delay-import or TLS
directory, and an export table with ordinal base 1 that names the four
functions, undecorated, on the ordinals 1 to 4, none of them a forwarder.
The code of each export is decoded instruction by instruction and followed
register by register: it must take the port from the first argument slot
[esp+4], the value from the second [esp+8], perform exactly one in or out of
the right width and direction, return the byte read zero-extended, the word
read, or the value as passed, and pop its arguments (ret 4 or ret 8).
Any instruction outside the small set such a function needs is rejected.

Exit status 0 when the binary passes, 1 with one line per problem when not.
"""

import struct
import sys
from collections import namedtuple

EXPORTS = ("ReadBytePort", "ReadWordPort", "WriteBytePort", "WriteWordPort")

# What each export must do: direction, access width in bits, bytes popped.
EXPECTED_CODE = {
    "ReadBytePort": ("in", 8, 4),
    "ReadWordPort": ("in", 16, 4),
    "WriteBytePort": ("out", 8, 8),
    "WriteWordPort": ("out", 16, 8),
}


class Image:
    """A binary file with bounds-checked little-endian reads."""

    def __init__(self, data):
        self.data = data

    def unpack(self, fmt, offset):
        size = struct.calcsize(fmt)
        if offset < 0 or offset + size > len(self.data):
            raise ValueError("truncated file: %d bytes wanted at 0x%x" % (size, offset))
        return struct.unpack_from("<" + fmt, self.data, offset)

    def cstring(self, offset):
        end = self.data.find(b"\0", offset)
        if offset < 0 or end < 0:
            raise ValueError("unterminated string at 0x%x" % offset)
        return self.data[offset:end].decode("latin-1")


# --------------------------------------------------------------------------
# Linux: ELF dynamic symbols and dynamic section

DT_NEEDED, DT_INIT, DT_FINI, DT_SONAME = 1, 12, 13, 14
DT_INIT_ARRAYSZ, DT_FINI_ARRAYSZ, DT_PREINIT_ARRAYSZ = 27, 28, 33
SHT_DYNSYM, SHT_DYNAMIC = 11, 6
STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE = 1, 2, 10
STT_FUNC = 2
STV_HIDDEN, STV_INTERNAL = 2, 1
SYSTEM_LIBRARIES = ("libc.so.", "ld-linux")


def check_elf(data):
    img = Image(data)
    if data[:4] != b"\x7fELF":
        return ["not an ELF file"]
    if data[5] != 1:
        return ["not a little-endian ELF file"]
    wide = data[4] == 2
    if wide:
        (e_type, _machine, _version, _entry, _phoff, shoff, _flags, _ehsize, _phentsize,
         _phnum, shentsize, shnum, _shstrndx) = img.unpack("HHIQQQIHHHHHH", 16)
        sh_fmt, sym_fmt, dyn_fmt = "IIQQQQIIQQ", "IBBHQQ", "qQ"
    else:
        (e_type, _machine, _version, _entry, _phoff, shoff, _flags, _ehsize, _phentsize,
         _phnum, shentsize, shnum, _shstrndx) = img.unpack("HHIIIIIHHHHHH", 16)
        sh_fmt, sym_fmt, dyn_fmt = "IIIIIIIIII", "IIIBBH", "iI"
    if e_type != 3:
        return ["not a shared object (ELF type %d)" % e_type]

    sections = [img.unpack(sh_fmt, shoff + i * shentsize) for i in range(shnum)]

    def strtab(index):
        return sections[index][4]  # sh_offset

    problems = []
    exported = {}
    dynamic = []
    for sh in sections:
        sh_type, sh_offset, sh_size, sh_link, sh_entsize = sh[1], sh[4], sh[5], sh[6], sh[9]
        if sh_type == SHT_DYNSYM:
            for i in range(1, sh_size // sh_entsize):
                fields = img.unpack(sym_fmt, sh_offset + i * sh_entsize)
                if wide:
                    name, info, other, shndx = fields[0], fields[1], fields[2], fields[3]
                else:
                    name, info, other, shndx = fields[0], fields[3], fields[4], fields[5]
                binding, kind, visibility = info >> 4, info & 15, other & 3
                if shndx == 0 or binding not in (STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE):
                    continue
                if visibility in (STV_HIDDEN, STV_INTERNAL):
                    continue
                exported[img.cstring(strtab(sh_link) + name)] = kind
        elif sh_type == SHT_DYNAMIC:
            for i in range(sh_size // sh_entsize):
                tag, value = img.unpack(dyn_fmt, sh_offset + i * sh_entsize)
                if tag == 0:
                    break
                if tag in (DT_NEEDED, DT_SONAME):
                    value = img.cstring(strtab(sh_link) + value)
                dynamic.append((tag, value))

    if sorted(exported) != sorted(EXPORTS):
        problems.append("exports %s, expected exactly %s" % (sorted(exported), sorted(EXPORTS)))
    for name in EXPORTS:
        if name in exported and exported[name] != STT_FUNC:
            problems.append("%s is exported but not as a function" % name)

    sonames = [v for t, v in dynamic if t == DT_SONAME]
    if not sonames:
        problems.append("no soname")
    elif not sonames[0].startswith("libhwport.so."):
        problems.append("soname %s, expected libhwport.so.<version>" % sonames[0])
    for t, v in dynamic:
        if t == DT_NEEDED and not v.startswith(SYSTEM_LIBRARIES):
            problems.append("needs %s; only the C library is allowed" % v)
        if t in (DT_INIT, DT_FINI):
            problems.append("runs code at load or unload (%s entry)" % ("init" if t == DT_INIT else "fini"))
        if t in (DT_INIT_ARRAYSZ, DT_FINI_ARRAYSZ, DT_PREINIT_ARRAYSZ) and v:
            problems.append("runs code at load or unload (constructor or destructor array)")
    return problems


# --------------------------------------------------------------------------
# Windows: PE export table and the code behind it

IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_DLL = 0x2000
IMAGE_SCN_MEM_EXECUTE = 0x20000000
DIR_EXPORT, DIR_IMPORT, DIR_TLS, DIR_IAT, DIR_DELAY_IMPORT = 0, 1, 9, 12, 13


class PeImage(Image):
    def __init__(self, data):
        super().__init__(data)
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        (pe,) = self.unpack("I", 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, nsections, _time, _symtab, _nsyms, opt_size,
         self.characteristics) = self.unpack("HHIIIHH", pe + 4)
        opt = pe + 24
        (self.magic,) = self.unpack("H", opt)
        if self.magic != 0x10B:
            raise ValueError("not a PE32 (32-bit) image, optional header magic 0x%x" % self.magic)
        (self.entry,) = self.unpack("I", opt + 16)
        (ndirs,) = self.unpack("I", opt + 92)
        self.dirs = [self.unpack("II", opt + 96 + 8 * i) for i in range(min(ndirs, 16))]
        self.dirs += [(0, 0)] * (16 - len(self.dirs))
        self.sections = []
        for i in range(nsections):
            base = opt + opt_size + 40 * i
            name = self.data[base:base + 8].rstrip(b"\0").decode("latin-1")
            vsize, rva, rawsize, rawptr = self.unpack("IIII", base + 8)
            (flags,) = self.unpack("I", base + 36)
            self.sections.append((name, rva, max(vsize, rawsize), rawsize, rawptr, flags))

    def section_of(self, rva):
        for s in self.sections:
            if s[1] <= rva < s[1] + s[2]:
                return s
        return None

    def offset(self, rva):
        s = self.section_of(rva)
        if s is None or rva - s[1] >= s[3]:
            raise ValueError("RVA 0x%x is not in the file" % rva)
        return s[4] + rva - s[1]

    def code(self, rva, length=64):
        start = self.offset(rva)
        s = self.section_of(rva)
        return self.data[start:min(start + length, s[4] + s[3])]


def read_exports(pe):
    """Returns (dll name, ordinal base, {ordinal: rva}, {name: ordinal})."""
    rva, size = pe.dirs[DIR_EXPORT]
    if not rva or not size:
        raise ValueError("no export table")
    (_flags, _time, _ver, name_rva, base, nfuncs, nnames, funcs_rva, names_rva,
     ordinals_rva) = pe.unpack("IIIIIIIIII", pe.offset(rva))
    functions = {}
    for i in range(nfuncs):
        (f,) = pe.unpack("I", pe.offset(funcs_rva + 4 * i))
        if f:
            functions[base + i] = f
    names = []
    for i in range(nnames):
        (n,) = pe.unpack("I", pe.offset(names_rva + 4 * i))
        (index,) = pe.unpack("H", pe.offset(ordinals_rva + 2 * i))
        names.append((pe.cstring(pe.offset(n)), base + index))
    return pe.cstring(pe.offset(name_rva)), base, functions, names


def check_dll(data):
    try:
        pe = PeImage(data)
    except ValueError as e:
        return [str(e)]
    problems = []
    if pe.machine != IMAGE_FILE_MACHINE_I386:
        problems.append("machine 0x%x, expected i386" % pe.machine)
    if not pe.characteristics & IMAGE_FILE_DLL:
        problems.append("not marked as a DLL")
    if pe.entry != 0:
        problems.append("entry point 0x%x: the DLL runs code when loaded" % pe.entry)
    for index, what in ((DIR_IMPORT, "imports"), (DIR_DELAY_IMPORT, "delay imports"),
                        (DIR_IAT, "an import address table"), (DIR_TLS, "TLS callbacks")):
        if pe.dirs[index] != (0, 0):
            problems.append("has %s (data directory %d)" % (what, index))

    try:
        dll_name, base, functions, names = read_exports(pe)
    except ValueError as e:
        return problems + ["export table: %s" % e]
    if dll_name.lower() != "hwport.dll":
        problems.append("export table names the DLL %s, expected hwport.dll" % dll_name)
    if base != 1:
        problems.append("ordinal base %d, expected 1" % base)
    wanted = {name: i + 1 for i, name in enumerate(EXPORTS)}
    if sorted(functions) != [1, 2, 3, 4]:
        problems.append("ordinals %s, expected 1 to 4" % sorted(functions))
    if sorted(n for n, _ in names) != sorted(EXPORTS):
        problems.append("export names %s, expected exactly %s" % (sorted(n for n, _ in names), list(EXPORTS)))
    if [n for n, _ in names] != sorted(n for n, _ in names):
        problems.append("export names not in sorted order, so lookup by name fails")
    for name, ordinal in names:
        if name in wanted and ordinal != wanted[name]:
            problems.append("%s on ordinal %d, expected ordinal %d" % (name, ordinal, wanted[name]))

    export_rva, export_size = pe.dirs[DIR_EXPORT]
    by_ordinal = {i + 1: name for i, name in enumerate(EXPORTS)}
    for ordinal, rva in sorted(functions.items()):
        name = by_ordinal.get(ordinal)
        if name is None:
            continue
        label = "ordinal %d (%s)" % (ordinal, name)
        if export_rva <= rva < export_rva + export_size:
            problems.append("%s is a forwarder to %s" % (label, pe.cstring(pe.offset(rva))))
            continue
        section = pe.section_of(rva)
        if section is None or not section[5] & IMAGE_SCN_MEM_EXECUTE:
            problems.append("%s does not point into code" % label)
            continue
        problems += ["%s: %s" % (label, p) for p in check_code(pe.code(rva), *EXPECTED_CODE[name])]
    return problems


# --------------------------------------------------------------------------
# The code of one export, followed through registers

# What a register holds: origin is "arg1" or "arg2" (the first or second
# argument slot), "in" (the result of the port input), "zero" or None
# (unknown); bits counts the low bits that carry it; upper_zero tells whether
# every bit above those is known to be 0.
Reg = namedtuple("Reg", "origin bits upper_zero")
UNKNOWN = Reg(None, 0, False)
EAX, EDX = 0, 2
REG_NAMES = ("eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi")
STACK_SLOTS = {4: "arg1", 8: "arg2"}


def narrow(value, bits):
    """The low `bits` bits of value, zero-extended to 32 bits."""
    if value.origin == "zero":
        return value
    if value.origin is None:
        return Reg(None, 0, True)
    return Reg(value.origin, min(value.bits, bits), True)


def stack_operand(code, pc):
    """Decodes a ModRM memory operand [esp] or [esp+disp8] at code[pc].
    Returns (slot value, length) or None when it is any other operand."""
    modrm = code[pc]
    mod, rm = modrm >> 6, modrm & 7
    if rm != 4 or mod not in (0, 1) or pc + 1 >= len(code) or code[pc + 1] != 0x24:
        return None
    if mod == 0:
        return UNKNOWN, 2  # [esp] is the return address
    if pc + 2 >= len(code):
        return None
    disp = code[pc + 2]
    origin = STACK_SLOTS.get(disp)
    return (Reg(origin, 32, True) if origin else UNKNOWN), 3


def check_code(code, direction, width, pop):
    problems = []
    regs = [UNKNOWN] * 8
    accesses = []
    pc = 0
    steps = 0
    while True:
        steps += 1
        if pc >= len(code) or steps > 32:
            return ["runs past its code without returning"]
        op = code[pc]
        here = pc

        def bad(what):
            return ["%s at +0x%x (%s)" % (what, here, code[here:here + 6].hex(" "))]

        def need(reg, origin, bits, role):
            v = regs[reg]
            if v.origin != origin or v.bits < bits:
                return ["%s does not come from the %s argument slot" % (role, "first" if origin == "arg1" else "second")]
            return []

        if op == 0x66 and pc + 1 < len(code) and code[pc + 1] in (0xED, 0xEF):
            wide_op = code[pc + 1]
            pc += 2
            problems += need(EDX, "arg1", 16, "the port")
            if wide_op == 0xED:
                accesses.append(("in", 16))
                upper = regs[EAX].origin == "zero"
                regs[EAX] = Reg("in", 16, upper)
            else:
                accesses.append(("out", 16))
                problems += need(EAX, "arg2", 16, "the value written")
            continue
        if op in (0xEC, 0xEE):
            pc += 1
            problems += need(EDX, "arg1", 16, "the port")
            if op == 0xEC:
                accesses.append(("in", 8))
                upper = regs[EAX].origin == "zero"
                regs[EAX] = Reg("in", 8, upper)
            else:
                accesses.append(("out", 8))
                problems += need(EAX, "arg2", 8, "the value written")
            continue
        if op in (0xE4, 0xE5, 0xE6, 0xE7):
            return bad("port access at a constant port")
        if op == 0x8B and pc + 1 < len(code):  # mov r32, r/m32
            reg = (code[pc + 1] >> 3) & 7
            if code[pc + 1] >> 6 == 3:
                regs[reg] = regs[code[pc + 1] & 7]
                pc += 2
            else:
                operand = stack_operand(code, pc + 1)
                if operand is None:
                    return bad("unexpected memory operand")
                regs[reg] = operand[0]
                pc += 1 + operand[1]
            if reg == 4:
                return bad("changes esp")
            continue
        if op == 0x89 and pc + 1 < len(code) and code[pc + 1] >> 6 == 3:  # mov r/m32, r32
            dest = code[pc + 1] & 7
            if dest == 4:
                return bad("changes esp")
            regs[dest] = regs[(code[pc + 1] >> 3) & 7]
            pc += 2
            continue
        if op == 0x0F and pc + 2 < len(code) and code[pc + 1] in (0xB6, 0xB7):  # movzx
            bits = 8 if code[pc + 1] == 0xB6 else 16
            modrm = code[pc + 2]
            reg = (modrm >> 3) & 7
            if modrm >> 6 == 3:
                src = modrm & 7
                if bits == 8 and src >= 4:
                    regs[reg] = Reg(None, 0, True)  # ah, ch, dh, bh
                else:
                    regs[reg] = narrow(regs[src], bits)
                pc += 3
            else:
                operand = stack_operand(code, pc + 2)
                if operand is None:
                    return bad("unexpected memory operand")
                regs[reg] = narrow(operand[0], bits)
                pc += 2 + operand[1]
            if reg == 4:
                return bad("changes esp")
            continue
        if op in (0x31, 0x33) and pc + 1 < len(code) and code[pc + 1] >> 6 == 3:  # xor r, r
            a, b = code[pc + 1] & 7, (code[pc + 1] >> 3) & 7
            if a != b:
                return bad("unexpected arithmetic")
            if a == 4:
                return bad("changes esp")
            regs[a] = Reg("zero", 32, True)
            pc += 2
            continue
        if op == 0x25 and pc + 4 < len(code):  # and eax, imm32
            (mask,) = struct.unpack_from("<I", code, pc + 1)
            if mask not in (0xFF, 0xFFFF):
                return bad("unexpected mask")
            regs[EAX] = narrow(regs[EAX], 8 if mask == 0xFF else 16)
            pc += 5
            continue
        if op == 0x90:
            pc += 1
            continue
        if op in (0xC2, 0xC3):
            popped = struct.unpack_from("<H", code, pc + 1)[0] if op == 0xC2 and pc + 2 < len(code) else 0
            break
        return bad("unexpected instruction")

    if popped != pop:
        problems.append("returns popping %d bytes, expected %d (__stdcall ret $0x%x)" % (popped, pop, pop))
    if accesses != [(direction, width)]:
        problems.append("port accesses %s, expected exactly one %d-bit %s" % (
            ", ".join("%d-bit %s" % (w, d) for d, w in accesses) or "none", width, direction))
    result = regs[EAX]
    if direction == "in":
        if result.origin != "in" or result.bits < width:
            problems.append("does not return the %s read" % ("byte" if width == 8 else "word"))
        elif width == 8 and not result.upper_zero:
            problems.append("returns the byte read without zero-extending it")
    elif result.origin != "arg2" or result.bits < 16:
        problems.append("does not return the value as passed")
    return problems


def main(argv):
    if len(argv) != 3 or argv[1] not in ("elf", "dll"):
        print("usage: hwport_check.py elf|dll FILE", file=sys.stderr)
        return 2
    with open(argv[2], "rb") as f:
        data = f.read()
    try:
        problems = (check_elf if argv[1] == "elf" else check_dll)(data)
    except ValueError as e:
        problems = [str(e)]
    for p in problems:
        print("%s: %s" % (argv[2], p))
    if not problems:
        print("%s: ok" % argv[2])
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
