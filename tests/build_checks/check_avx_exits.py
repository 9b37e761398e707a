#!/usr/bin/python3
"""Checks that the AVX code of an object leaves the upper register state clean.

Code that has written a 256-bit register must execute vzeroupper before it
returns or calls code outside the object: otherwise the next legacy SSE
instruction, in the library or in the host, pays for the transition between
the two register states, on every call.

The check follows the control flow of each function of the disassembly
(objdump -dr, Intel syntax; GNU or LLVM objdump): a ymm or zmm operand makes the upper state
dirty, vzeroupper or vzeroall makes it clean, and the state at a join is
dirty if it is dirty on any path into it.  It fails if any return, any call
or jump to a function outside the object, or any indirect branch can be
reached with the state dirty.  A call to a function of the object leaves the
state clean, since the same check holds that function to it.

usage: check_avx_exits.py OBJDUMP OBJECT [MIN_WIDE]
MIN_WIDE (default 100) is the least number of instructions on 256-bit
registers that the object must hold, so that a wrong object is not passed
as clean.
"""

import re
import subprocess
import sys

FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(.*)$")
RELOCATION = re.compile(r"^\s*[0-9a-f]+:\s+(R_\S+|DISP32|dir32|IMAGE_REL\S*)\s+(\S+)")
WIDE = re.compile(r"\b[yz]mm\d+\b")
# Code that only reads the program counter, for position-independent 32-bit
# code; it runs no vector instruction.
HARMLESS_CALLEES = re.compile(r"^__x86\.get_pc_thunk\.")


class Instruction:
    def __init__(self, address, text):
        self.address = address
        self.text = text
        parts = text.split(None, 1)
        # Prefixes that objdump prints in front of the mnemonic.
        while parts and parts[0] in ("bnd", "notrack", "rep", "repz", "repnz", "lock", "data16", "cs", "ds"):
            parts = parts[1].split(None, 1) if len(parts) > 1 else []
        self.mnemonic = parts[0] if parts else ""
        self.operands = parts[1] if len(parts) > 1 else ""
        self.target = None      # symbol named by a relocation on this instruction
        self.local_target = None  # address of a branch inside the function


def disassemble(objdump, path):
    out = subprocess.run([objdump, "-dr", "--no-show-raw-insn", "-M", "intel", path],
                         check=True, capture_output=True, text=True).stdout
    functions = []
    current = None
    for line in out.splitlines():
        m = FUNCTION.match(line)
        if m:
            current = (m.group(2), [])
            functions.append(current)
            continue
        if current is None:
            continue
        r = RELOCATION.match(line)
        if r and current[1]:
            symbol = re.sub(r"[-+]0x[0-9a-f]+$", "", r.group(2))
            current[1][-1].target = symbol
            continue
        m = INSTRUCTION.match(line)
        if m and not m.group(2).startswith("(bad)"):
            current[1].append(Instruction(int(m.group(1), 16), m.group(2).strip()))
    return functions


def branch_address(ins):
    # GNU objdump prints a target as "1a2 <f+0x1a2>", llvm-objdump as "0x1a2 <f+0x1a2>".
    m = re.match(r"^(?:0x)?([0-9a-f]+)\b", ins.operands)
    return int(m.group(1), 16) if m else None


def check_function(name, code, defined):
    """Returns the exits of the function that can be reached with the state dirty."""
    index = {ins.address: i for i, ins in enumerate(code)}
    problems = []
    for ins in code:
        if ins.mnemonic.startswith("j") or ins.mnemonic == "call":
            address = branch_address(ins)
            if ins.target is None and address is not None and address in index:
                ins.local_target = address

    def successors(i):
        ins = code[i]
        m = ins.mnemonic
        if m.startswith("ret") or m in ("ud2", "hlt"):
            return []
        if m == "jmp":
            return [index[ins.local_target]] if ins.local_target is not None else []
        if m.startswith("j") and ins.local_target is not None:
            following = [i + 1] if i + 1 < len(code) else []
            return [index[ins.local_target]] + following
        return [i + 1] if i + 1 < len(code) else []

    def is_exit_to_outside(ins):
        """A return, or a transfer of control that leaves the object's checked code."""
        m = ins.mnemonic
        if m.startswith("ret"):
            return "return"
        if m == "call" or m == "jmp":
            if ins.local_target is not None:
                return None
            if ins.target is not None:
                if HARMLESS_CALLEES.match(ins.target):
                    return None
                if m == "call" and ins.target in defined:
                    return None
                if m == "jmp" and ins.target in defined:
                    # A tail call: the callee's own exits are checked.
                    return None
                return f"{m} to {ins.target}"
            return f"indirect {m}"
        return None

    dirty_in = [False] * len(code)
    seen = [False] * len(code)
    work = [0] if code else []
    seen[0:1] = [True] if code else []
    while work:
        i = work.pop()
        ins = code[i]
        state = dirty_in[i]
        exit_kind = is_exit_to_outside(ins)
        if state and exit_kind is not None and not WIDE.search(ins.operands):
            problems.append(f"{name}: {exit_kind} at {ins.address:#x} with dirty upper state")
        if ins.mnemonic in ("vzeroupper", "vzeroall"):
            state = False
        elif WIDE.search(ins.operands):
            state = True
        if ins.mnemonic == "call" and ins.target in defined:
            state = False
        for s in successors(i):
            if not seen[s] or (state and not dirty_in[s]):
                seen[s] = True
                dirty_in[s] = dirty_in[s] or state
                work.append(s)
    return problems


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    min_wide = int(sys.argv[3]) if len(sys.argv) == 4 else 100
    functions = disassemble(sys.argv[1], sys.argv[2])
    defined = {name for name, _ in functions}
    wide = sum(1 for _, code in functions for ins in code if WIDE.search(ins.operands))
    if wide < min_wide:
        sys.exit(f"only {wide} instructions on 256-bit registers in {sys.argv[2]}: not the AVX object?")
    problems = []
    for name, code in functions:
        for problem in check_function(name, code, defined):
            if problem not in problems:
                problems.append(problem)
    if problems:
        print("\n".join(problems))
        sys.exit(f"{len(problems)} exits with dirty upper state in {sys.argv[2]}")
    print(f"{len(functions)} functions, {wide} instructions on 256-bit registers, every exit clean")


if __name__ == "__main__":
    main()
