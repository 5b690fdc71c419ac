#!/usr/bin/env python3
"""Looks, in every object of an optimised x86-64 tree built by GCC, for a virtual call that
the compiler guarded with a comparison against a thunk's address, and checks that the
guarded path calls the function the thunk stands for.

GCC 12.2 at -O3 turned one such call (an action bar's button telling the bar it is held)
into a jump to memcpy: the first press of the button crashed. This finds the same fault in
any other object, whether or not a test reaches the code.

    guarded_thunk_calls.py BUILD_DIR

Exits 1 naming each faulty call, 2 when the tree holds no objects or objdump fails."""

import os
import re
import subprocess
import sys

FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSTRUCTION = re.compile(r"^\s+([0-9a-f]+):\t(\S+)\s*(.*)$")
RELOCATION = re.compile(r"^\s+[0-9a-f]+: R_X86_64_(?:PLT32|PC32)\s+(\S+?)(?:([-+])0x([0-9a-f]+))?$")
# A thunk's address taken whole, by a relocation or as a local address (objdump's comment).
THUNK_COMMENT = re.compile(r"# [0-9a-f]+ <(_ZT[hv][^+>]*)>$")
BRANCH = re.compile(r"^(call|jmp)$")
CONDITIONAL = re.compile(r"^j(ne|e)$")
# How many instructions may stand between the guard's branch and the guarded call: the
# adjustment of `this`, moving the arguments and undoing the frame.
GUARDED_CALL_REACH = 6


def thunk_target(thunk):
    """The mangled function a thunk stands for: _ZThn48_N3Foo3barEv -> _ZN3Foo3barEv."""
    name = thunk.split(".")[0]
    match = re.match(r"_ZTh(?:n?\d+)_(.*)$", name) or re.match(r"_ZTv(?:n?\d+)_(?:n?\d+)_(.*)$", name)
    return "_Z" + match.group(1) if match else None


def disassemble(path):
    result = subprocess.run(["objdump", "-dr", "--no-show-raw-insn", path],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.stderr.write(f"objdump failed on {path}: {result.stderr}")
        sys.exit(2)
    return result.stdout.splitlines()


def section_symbols(path):
    """{(section, offset): name} of the object's functions, to name a call that the
    assembler wrote against its section (`.text+0x4ffc`) instead of the function."""
    result = subprocess.run(["objdump", "-t", path], capture_output=True, text=True)
    symbols = {}
    for line in result.stdout.splitlines():
        fields = line.split()
        if len(fields) >= 6 and " F " in line:
            symbols[(fields[-3], int(fields[0], 16))] = fields[-1]
    return symbols


def relocation_target(match, symbols):
    """The symbol a call's relocation names; for one against a section, the function at
    the place it reaches (a 32-bit displacement is read from the instruction's end, 4
    bytes on from the relocated place)."""
    name, sign, addend = match.group(1), match.group(2), match.group(3)
    if not name.startswith(".") or not addend:
        return name
    offset = int(addend, 16) * (-1 if sign == "-" else 1) + 4
    return symbols.get((name, offset), f"{name}+{offset:#x}")


def functions(lines, symbols):
    """Each function as a list of instructions [address, mnemonic, operands, relocation]."""
    name, body = None, []
    for line in lines:
        match = FUNCTION.match(line)
        if match:
            if name:
                yield name, body
            name, body = match.group(2), []
            continue
        match = INSTRUCTION.match(line)
        if match and name:
            body.append([int(match.group(1), 16), match.group(2), match.group(3), None])
            continue
        match = RELOCATION.match(line)
        if match and body:
            body[-1][3] = relocation_target(match, symbols)
    if name:
        yield name, body


def called(instruction):
    """The function a direct call or jump names, or None."""
    _, mnemonic, operands, relocation = instruction
    if not BRANCH.match(mnemonic) or operands.startswith("*"):
        return None
    if relocation:
        return relocation
    match = re.search(r"<([^+>]+)>$", operands)
    return match.group(1) if match else None


def guarded_calls(name, body):
    """Yields (thunk, the first call on the guarded path) for each guard in a function."""
    by_address = {instruction[0]: index for index, instruction in enumerate(body)}
    for index, (_, mnemonic, operands, relocation) in enumerate(body):
        thunk = relocation if relocation and relocation.startswith("_ZT") else None
        if not thunk:
            match = THUNK_COMMENT.search(operands)
            thunk = match.group(1) if match and mnemonic == "lea" else None
        if not thunk or not thunk_target(thunk):
            continue
        compare = next((i for i in range(index + 1, min(index + 8, len(body)))
                        if body[i][1] == "cmp"), None)
        if compare is None or compare + 1 >= len(body):
            continue
        branch = body[compare + 1]
        condition = CONDITIONAL.match(branch[1])
        if not condition:
            continue
        if condition.group(1) == "ne":
            start = compare + 2
        else:
            target = re.match(r"([0-9a-f]+)", branch[2])
            start = by_address.get(int(target.group(1), 16)) if target else None
            if start is None:
                continue
        path = body[start:start + GUARDED_CALL_REACH]
        call = next((called(instruction) for instruction in path if called(instruction)), None)
        yield thunk, call


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: guarded_thunk_calls.py BUILD_DIR\n")
        return 2
    objects = sorted(os.path.join(folder, file)
                     for folder, _, files in os.walk(sys.argv[1])
                     for file in files if file.endswith(".o"))
    if not objects:
        sys.stderr.write(f"no objects under {sys.argv[1]}\n")
        return 2
    examined, faults = 0, []
    for path in objects:
        # Only an object whose symbols name a thunk can compare with a thunk's address.
        with open(path, "rb") as file:
            contents = file.read()
        if b"_ZTh" not in contents and b"_ZTv" not in contents:
            continue
        for name, body in functions(disassemble(path), section_symbols(path)):
            if name.startswith("_ZT"):
                continue
            for thunk, call in guarded_calls(name, body):
                examined += 1
                target = thunk_target(thunk)
                # A guarded path with no direct call near the branch holds the function
                # inlined, which is sound; one that calls something else is the fault.
                if call and not call.startswith(target) and not call.startswith(thunk.split(".")[0]):
                    faults.append((path, name, thunk, call))
    print(f"{examined} guarded calls to thunks in {len(objects)} objects")
    for path, name, thunk, call in faults:
        demangled = subprocess.run(["c++filt", name, thunk, call], capture_output=True,
                                   text=True).stdout.splitlines()
        print(f"FAULT {path}\n  in {demangled[0]}\n  the guard for {demangled[1]}\n"
              f"  leads to {demangled[2]}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
