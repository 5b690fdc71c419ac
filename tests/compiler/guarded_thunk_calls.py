#!/usr/bin/env python3
"""Looks, in every object of an optimised x86-64 tree built by GCC, for a virtual call that
the compiler guarded with a comparison against a thunk's address, and checks that the
guarded path calls the function the thunk stands for.

GCC 12.2 at -O3 turned one such call (an action bar's button telling the bar it is held)
into a jump to memcpy: the first press of the button crashed. This finds the same fault in
any other object, whether or not a test reaches the code.

    guarded_thunk_calls.py BUILD_DIR
    guarded_thunk_calls.py --disassembly FILE...   (the text of `objdump -dr`, read instead)

Exits 1 naming each faulty call, and also when it finds no guarded call at all: GCC's
optimiser guards some call in any tree of ours, so finding none means this reads nothing
it can check (a change of the compiler's output or of this reader), not that all is sound.
Exits 2 when the tree holds no objects or objdump fails."""

import os
import re
import subprocess
import sys

FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSTRUCTION = re.compile(r"^\s+([0-9a-f]+):\t(\S+)\s*(.*)$")
# Every kind of relocation an instruction may carry: a call or jump reaches its function
# through PLT32 or PC32, or through the GOT (GOTPCRELX, `call *0x0(%rip)` under -fno-plt); a
# function's address is taken by lea (PC32), from the GOT in position-independent code
# (GOTPCREL, GOTPCRELX, REX_GOTPCRELX), or as an immediate in code that is not (32, 32S, 64).
RELOCATION = re.compile(r"^\s+[0-9a-f]+: R_X86_64_(\w+)\s+(\S+?)(?:([-+])0x([0-9a-f]+))?$")
# Relocations whose value is relative to the place after the 32-bit field they fill.
PC_RELATIVE = {"PC32", "PLT32"}
# A thunk's address taken whole, by a relocation or as a local address (objdump's comment).
THUNK_COMMENT = re.compile(r"# [0-9a-f]+ <(_ZT[hv][^+>]*)>$")
BRANCH = re.compile(r"^(call|jmp)$")
CONDITIONAL = re.compile(r"^j(ne|e)$")
# How many instructions may stand between the guard's branch and the guarded call: the
# adjustment of `this`, moving the arguments and undoing the frame.
GUARDED_CALL_REACH = 6
# How far the unguarded path's virtual call, and its way back into the guarded path, may be.
FALLBACK_REACH = 8
JUMP_TARGET = re.compile(r"([0-9a-f]+) <")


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
    """The symbol a relocation names; for one against a section, the function at the place
    it reaches (a PC-relative 32-bit displacement is read from the instruction's end, 4
    bytes on from the relocated place; an absolute one names the place itself)."""
    kind, name, sign, addend = match.groups()
    if not name.startswith(".") or not addend:
        return name
    offset = int(addend, 16) * (-1 if sign == "-" else 1)
    if kind in PC_RELATIVE:
        offset += 4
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
    """The function a direct call or jump names, or one through the GOT, or None."""
    _, mnemonic, operands, relocation = instruction
    if not BRANCH.match(mnemonic):
        return None
    if operands.startswith("*"):
        # Through a register or a table: unknown here. Through the GOT's slot for a
        # function: that function.
        return relocation if relocation and "(%rip)" in operands else None
    if relocation:
        return relocation
    match = re.search(r"<([^+>]+)>$", operands)
    return match.group(1) if match else None


def thunk_of(instruction):
    """The thunk whose address an instruction takes, or None."""
    _, mnemonic, operands, relocation = instruction
    if relocation and relocation.startswith("_ZT") and thunk_target(relocation):
        return relocation
    match = THUNK_COMMENT.search(operands)
    return match.group(1) if match and mnemonic == "lea" and thunk_target(match.group(1)) else None


def rejoined(body, fallback, by_address, guarded):
    """Where the unguarded path, a call through the virtual table starting at `fallback`,
    comes back into the `guarded` path (a range of indices), or None where it does not (a
    tail call). The code from there on is the caller's own, which both paths share: a
    function inlined on the guarded path leaves its first call to the caller."""
    indirect = next((i for i in range(fallback, min(fallback + FALLBACK_REACH, len(body)))
                     if BRANCH.match(body[i][1]) and body[i][2].startswith("*")), None)
    if indirect is None or body[indirect][1] == "jmp":
        return None
    for i in range(indirect + 1, min(indirect + 1 + FALLBACK_REACH, len(body))):
        if i in guarded:
            return i
        _, mnemonic, operands, _ = body[i]
        if mnemonic == "ret":
            return None
        if mnemonic.startswith("j"):
            target = JUMP_TARGET.match(operands)
            index = by_address.get(int(target.group(1), 16)) if target else None
            if index in guarded:
                return index
            if mnemonic == "jmp":
                return None
    return None


def guarded_calls(name, body):
    """Yields (thunk, the first call on the guarded path) for each guard in a function."""
    by_address = {instruction[0]: index for index, instruction in enumerate(body)}
    for index, instruction in enumerate(body):
        thunk = thunk_of(instruction)
        if not thunk:
            continue
        # The comparison follows the address taken, or takes it itself as an immediate.
        compare = next((i for i in range(index, min(index + 8, len(body)))
                        if body[i][1] == "cmp"), None)
        if compare is None or compare + 1 >= len(body):
            continue
        branch = body[compare + 1]
        condition = CONDITIONAL.match(branch[1])
        if not condition:
            continue
        target = JUMP_TARGET.match(branch[2])
        elsewhere = by_address.get(int(target.group(1), 16)) if target else None
        if elsewhere is None:
            continue
        # The guarded path falls through a jne and is jumped to by a je.
        start, fallback = ((compare + 2, elsewhere) if condition.group(1) == "ne"
                           else (elsewhere, compare + 2))
        end = min(start + GUARDED_CALL_REACH, len(body))
        end = rejoined(body, fallback, by_address, range(start, end)) or end
        path = body[start:end]
        call = next((called(instruction) for instruction in path if called(instruction)), None)
        yield thunk, call


def faults_in(lines, symbols):
    """(how many guarded calls, [(function, thunk, call)] of those leading elsewhere) in
    the text of `objdump -dr`."""
    examined, faults = 0, []
    for name, body in functions(lines, symbols):
        if name.startswith("_ZT"):
            continue
        for thunk, call in guarded_calls(name, body):
            examined += 1
            target = thunk_target(thunk)
            # A guarded path with no direct call near the branch holds the function
            # inlined, which is sound; one that calls something else is the fault.
            if call and not call.startswith(target) and not call.startswith(thunk.split(".")[0]):
                faults.append((name, thunk, call))
    return examined, faults


def objects_under(folder):
    """The tree's objects as (path, disassembly, symbols) to read, and how many it holds;
    an object whose symbols name no thunk cannot compare with a thunk's address."""
    objects = sorted(os.path.join(parent, file)
                     for parent, _, files in os.walk(folder)
                     for file in files if file.endswith(".o"))
    sources = []
    for path in objects:
        with open(path, "rb") as file:
            contents = file.read()
        if b"_ZTh" in contents or b"_ZTv" in contents:
            sources.append((path, lambda path=path: disassemble(path),
                            lambda path=path: section_symbols(path)))
    return sources, len(objects)


def disassemblies(paths):
    """Saved `objdump -dr` texts as (path, disassembly, symbols) to read."""
    def read(path):
        with open(path) as file:
            return file.read().splitlines()
    return [(path, lambda path=path: read(path), dict) for path in paths]


def main(arguments):
    if len(arguments) >= 2 and arguments[0] == "--disassembly":
        sources = disassemblies(arguments[1:])
        held = f"{len(sources)} disassemblies"
    elif len(arguments) == 1 and not arguments[0].startswith("-"):
        sources, count = objects_under(arguments[0])
        if not count:
            sys.stderr.write(f"no objects under {arguments[0]}\n")
            return 2
        held = f"{count} objects"
    else:
        sys.stderr.write("usage: guarded_thunk_calls.py BUILD_DIR\n"
                         "       guarded_thunk_calls.py --disassembly FILE...\n")
        return 2
    examined, faults = 0, []
    for path, lines, symbols in sources:
        count, found = faults_in(lines(), symbols())
        examined += count
        faults += [(path, *fault) for fault in found]
    print(f"{examined} guarded calls to thunks in {held}")
    for path, name, thunk, call in faults:
        demangled = subprocess.run(["c++filt", name, thunk, call], capture_output=True,
                                   text=True).stdout.splitlines()
        print(f"FAULT {path}\n  in {demangled[0]}\n  the guard for {demangled[1]}\n"
              f"  leads to {demangled[2]}")
    if not examined:
        print("FAILED: no guarded call found, so nothing was checked: the optimiser's guards "
              "take a form this does not read, or the tree is not one GCC optimised")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
