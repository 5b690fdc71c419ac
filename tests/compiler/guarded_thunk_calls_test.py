#!/usr/bin/env python3
"""The reader of guarded_thunk_calls.py on saved disassemblies of the action bar's button:
guard_leading_to_memcpy.objdump is the button's highlightChanged as GCC 12.2 compiled it at
-O3 in the bar's batch (the guarded path jumps to memcpy), unguarded_call.objdump the same
function compiled without speculative devirtualisation (an ordinary virtual call). The
first is read also as other code models write the same guard, with the addresses through
other kinds of relocation. inlined_guarded_function.objdump is a sound guard of GCC 12.2 at
-O3 (the keyboard's makeFirstResponder): the guarded function, a responder's widget, is
inlined, and the first call after the guard is the caller's own, where the virtual call's
path rejoins."""

import contextlib
import io
import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import guarded_thunk_calls  # noqa: E402

THUNK = "_ZThn48_N20ActivationActionView21highlightStateChangedER12ActionButton"
FUNCTION = "_ZN20ActivationActionView21highlightStateChangedER12ActionButton"
LEA = f"    19ee:\tlea    -0x12e5(%rip),%rdx        # 710 <{THUNK}>\n"
COMPARE = "    19f9:\tcmp    %rdx,%rax\n"
JUMP = ("    1a06:\tjmp    1a0b <_ZN12ActionButton16highlightChangedEv+0x4b>\n"
        "\t\t\t1a07: R_X86_64_PLT32\tmemcpy-0x4\n")

# (how the guard is written, replacements in the saved text, exit, what is printed)
GUARDS = [
    ("as GCC 12.2 wrote it: the thunk's address local", [], 1, "leads to memcpy"),
    ("the thunk's address from the GOT (position-independent, the thunk elsewhere)",
     [(LEA, "    19ee:\tmov    0x0(%rip),%rdx        # 19f5 <_ZN12ActionButton16highlightChangedEv+0x35>\n"
            f"\t\t\t19f1: R_X86_64_REX_GOTPCRELX\t{THUNK}-0x4\n")],
     1, "leads to memcpy"),
    ("the thunk's address as the comparison's immediate (not position-independent)",
     [(LEA, ""), (COMPARE, f"    19f9:\tcmp    $0x0,%rax\n\t\t\t19fc: R_X86_64_32S\t{THUNK}\n")],
     1, "leads to memcpy"),
    ("the guarded path jumping through the GOT (-fno-plt)",
     [(JUMP, "    1a06:\tjmp    *0x0(%rip)        # 1a0c <_ZN12ActionButton16highlightChangedEv+0x4c>\n"
             "\t\t\t1a08: R_X86_64_GOTPCRELX\tmemcpy-0x4\n")],
     1, "leads to memcpy"),
    ("the guarded path reaching the thunk's own function", [("memcpy-0x4", f"{FUNCTION}-0x4")],
     0, "1 guarded calls"),
]


def scan(*texts):
    """The scanner's exit and what it printed, reading `texts` as saved disassemblies."""
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for index, text in enumerate(texts):
            paths.append(os.path.join(folder, f"{index}.objdump"))
            with open(paths[-1], "w") as file:
                file.write(text)
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            code = guarded_thunk_calls.main(["--disassembly", *paths])
    return code, printed.getvalue()


def saved(name):
    with open(os.path.join(HERE, name)) as file:
        return file.read()


class Reader(unittest.TestCase):
    def test_each_form_of_the_guard_is_read(self):
        for how, replacements, code, printed in GUARDS:
            with self.subTest(how):
                text = saved("guard_leading_to_memcpy.objdump")
                for old, new in replacements:
                    self.assertIn(old, text)
                    text = text.replace(old, new)
                found = scan(text)
                self.assertEqual(found[0], code, found[1])
                self.assertIn(printed, found[1])

    def test_a_function_inlined_on_the_guarded_path_is_sound(self):
        code, printed = scan(saved("inlined_guarded_function.objdump"))
        self.assertEqual(code, 0, printed)
        self.assertIn("1 guarded calls", printed)

    def test_finding_no_guard_fails(self):
        code, printed = scan(saved("unguarded_call.objdump"))
        self.assertEqual(code, 1, printed)
        self.assertIn("no guarded call found", printed)
        # Beside a sound guard, a function without one is nothing to report.
        sound = saved("guard_leading_to_memcpy.objdump").replace("memcpy-0x4", f"{FUNCTION}-0x4")
        self.assertEqual(scan(sound, saved("unguarded_call.objdump"))[0], 0)


if __name__ == "__main__":
    unittest.main()
