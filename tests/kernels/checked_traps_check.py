#!/usr/bin/python3
"""Checks that the checked build's modules carry their undefined-behaviour traps, and that the
release build's carry none.

The checked build stops module code with an illegal instruction (ud2) wherever undefined
behaviour or an index out of bounds would have been. Nothing else in module code emits ud2, so
a checked module without one means the flag never reached the module's code, and the checked
test runs would only repeat the release ones.

Usage: checked_traps_check.py on|off OBJDUMP MODULE...
"""
import subprocess
import sys


def traps(objdump, path):
    text = subprocess.run([objdump, "-d", "-w", "--no-show-raw-insn", path], check=True,
                          capture_output=True, text=True).stdout
    return sum(1 for line in text.splitlines() if line.split("\t")[-1].strip() == "ud2")


def main():
    checked, objdump, modules = sys.argv[1] == "on", sys.argv[2], sys.argv[3:]
    faults = []
    for module in modules:
        count = traps(objdump, module)
        print(f"{module}: {count} traps")
        if checked and count == 0:
            faults.append(f"{module}: a checked module without a single trap")
        if not checked and count:
            faults.append(f"{module}: {count} traps in a release module")
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults or not modules else 0


if __name__ == "__main__":
    sys.exit(main())
