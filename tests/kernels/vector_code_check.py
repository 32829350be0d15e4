#!/usr/bin/python3
"""Checks that module code uses vector instructions only where the run-time choice allows them.

The 32-bit modules must run on any x86 processor, so their code is built for the plain i686
instruction set, and only the row routines' vector versions (the kernels' files named for a vector
set: *_sse2, *_ssse3, *_avx2, *_avx512) may use more; those run only when the processor has it.
The 64-bit modules may use SSE2, which every x64 processor has, and nothing beyond it outside the
vector versions.

A vector version's file may also hold shared inline code (COMDAT sections, which the linker keeps
one copy of for every object that uses them): that code must use no vector instruction, or a copy
built for a vector set could end up serving plain code.

Usage: vector_code_check.py x86|x64 OBJDUMP OBJECT...   (arguments may be ;-separated lists)
"""
import os
import re
import subprocess
import sys

VECTOR_FILE = re.compile(r"_(sse2|ssse3|avx2|avx512)\.cpp\.obj$")
VERSION_NAME = re.compile(r"(Sse2|Ssse3|Avx2|Avx512)")
# Any register of MMX, SSE, AVX or AVX-512, the mask registers included.
ANY_VECTOR_REGISTER = re.compile(r"%(x|y|z)mm\d+|%mm\d\b|%k[0-7]\b")
WIDE_REGISTER = re.compile(r"%(y|z)mm\d+|%k[0-7]\b")
# SSE instructions that name no vector register.
SSE_WITHOUT_REGISTERS = {"ldmxcsr", "stmxcsr", "movnti", "sfence", "lfence", "mfence", "clflush",
                         "prefetchnta", "prefetcht0", "prefetcht1", "prefetcht2", "emms"}
# x64: SSE3 and later instructions on xmm registers without VEX encoding.
BEYOND_SSE2 = re.compile(
    r"^(pshufb|palignr|pmaddubsw|phadd|phsub|pabs|psign|pmulhrsw|pblendvb|pblendw|blendv|blendp|"
    r"packusdw|pmovzx|pmovsx|ptest|pminu[dw]|pmaxu[dw]|pmins[bd]|pmaxs[bd]|pextr[bdq]|pinsr[bdq]|"
    r"pmulld|pmuldq|pcmpeqq|pcmpgtq|round|dpp|insertps|extractps|haddp|hsubp|addsubp|movddup|"
    r"movs[hl]dup|lddqu|popcnt|lzcnt|tzcnt|crc32)")


def instructions(objdump, path):
    """(section, symbol, mnemonic, operands) for every instruction of the object."""
    text = subprocess.run([objdump, "-d", "-w", "--no-show-raw-insn", path], check=True,
                          capture_output=True, text=True).stdout
    section = symbol = ""
    for line in text.splitlines():
        if line.startswith("Disassembly of section "):
            section = line[len("Disassembly of section "):].rstrip(":")
            continue
        m = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if m:
            symbol = m.group(1)
            continue
        m = re.match(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$", line)
        if m:
            yield section, symbol, m.group(1), m.group(2)


def beyond_plain(arch, mnemonic, operands):
    """True when the instruction needs more than the plain instruction set of the architecture."""
    if arch == "x86":
        return bool(ANY_VECTOR_REGISTER.search(operands)) or mnemonic in SSE_WITHOUT_REGISTERS
    if WIDE_REGISTER.search(operands):
        return True
    if "%xmm" in operands and (mnemonic.startswith("v") or BEYOND_SSE2.match(mnemonic)):
        return True
    return False


def main():
    arch, objdump = sys.argv[1], sys.argv[2]
    objects = sorted({o for arg in sys.argv[3:] for o in arg.split(";") if o})
    faults = []
    plain_checked = vector_checked = 0
    for path in objects:
        name = os.path.basename(path)
        vector_file = bool(VECTOR_FILE.search(name))
        seen = 0
        symbols, vector_symbols = set(), set()
        for section, symbol, mnemonic, operands in instructions(objdump, path):
            seen += 1
            symbols.add(symbol)
            if section == ".text" and ANY_VECTOR_REGISTER.search(operands):
                vector_symbols.add(symbol)
            if not beyond_plain(arch, mnemonic, operands):
                continue
            where = f"{name}: {symbol} ({section}): {mnemonic} {operands}"
            if not vector_file:
                faults.append("vector instruction in plain code: " + where)
            elif section != ".text":
                faults.append("vector instruction in shared inline code: " + where)
        if seen == 0:
            faults.append(f"{name}: no code found; is this an object file?")
        if vector_file:
            vector_checked += 1
            # The check must see the vector code it lets through, and the version it serves.
            if not vector_symbols:
                faults.append(f"{name}: no vector code found")
            if not any(VERSION_NAME.search(s) for s in symbols):
                faults.append(f"{name}: no routine named for its vector set")
        else:
            plain_checked += 1
    for fault in faults:
        print(fault)
    print(f"{arch}: {plain_checked} plain objects, {vector_checked} vector objects checked; "
          f"{len(faults)} faults")
    if plain_checked == 0 or vector_checked == 0:
        print("expected both plain and vector objects")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
