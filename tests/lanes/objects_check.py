"""Reads the machine code for instructions of a vector set outside the set's
own functions.

    objects_check.py OBJDUMP NM BINARY [OBJECT...]

Of the OBJECTs, those named *_avx2.cpp.o and *_avx512.cpp.o are read.

A processor without AVX-512 (or AVX2) must never execute one of its
instructions: so in BINARY (linked) every function holding an EVEX-encoded
(AVX-512) instruction must be one compiled for isa::avx512, every function
holding a VEX-encoded (AVX, AVX2) one for isa::avx2 or isa::avx512, no
function of a narrower set may call or jump into a wider set's, and no fused
multiply-add appears anywhere. In each OBJECT (a translation unit compiled
for a set, kit/lanes_avx512.cpp say), every global or weak function must
carry its set's name, so that the linker can never take it for a function
of the same name compiled elsewhere. The check first shows that it finds
the instructions it looks for, so that a check that finds nothing to
object to cannot pass for one that found nothing at all.
"""
import re
import subprocess
import sys

LEVEL = {"generic": 0, "avx2": 1, "avx512": 2}
PREFIXES = {"26", "2e", "36", "3e", "64", "65", "67"}
FMA = re.compile(r"^v?f(n)?m(add|sub)")
HEADER = re.compile(r"^[0-9a-f]+ <(.*)>:$")
LINE = re.compile(r"^\s*[0-9a-f]+:\t([0-9a-f ]+)\t(\S+)\s*(.*)$")
TARGET = re.compile(r"<([^>]*)>")


def set_of(name):
    """The set a function is compiled for, by its name."""
    for s in ("avx512", "avx2"):
        if re.search(r"(isa::|lanes_|lanes_cases::)" + s + r"\b", name):
            return s
    return "generic"


def encoding(raw):
    """'evex', 'vex' or 'legacy', from an instruction's first bytes."""
    for b in raw.split():
        if b in PREFIXES:
            continue
        if b == "62":
            return "evex"
        if b in ("c4", "c5"):
            return "vex"
        return "legacy"
    return "legacy"


def read_functions(objdump, path):
    """{function: [(encoding, mnemonic, operands)]}."""
    out = subprocess.run([objdump, "-d", "-C", "-w", path], check=True, capture_output=True, text=True).stdout
    functions, current = {}, None
    for line in out.splitlines():
        h = HEADER.match(line)
        if h:
            current = h.group(1)
            functions.setdefault(current, [])
            continue
        m = LINE.match(line)
        if m and current is not None:
            functions[current].append((encoding(m.group(1)), m.group(2), m.group(3)))
    return functions


def function_of(target):
    return re.sub(r"\+0x[0-9a-f]+$", "", target)


def check_binary(objdump, path, problems):
    functions = read_functions(objdump, path)
    found = {"avx512": False, "avx2": False}
    for name, code in functions.items():
        s = set_of(name)
        for enc, mnemonic, operands in code:
            if enc == "evex" and s != "avx512":
                problems.append(f"{path}: {name} ({s}) holds the AVX-512 instruction {mnemonic} {operands}")
            if enc == "vex" and s == "generic":
                problems.append(f"{path}: {name} (generic) holds the AVX instruction {mnemonic} {operands}")
            if enc == "evex" and s == "avx512":
                found["avx512"] = True
            if enc == "vex" and s == "avx2" and "ymm" in operands:
                found["avx2"] = True
            if FMA.match(mnemonic):
                problems.append(f"{path}: {name} holds the fused multiply-add {mnemonic} {operands}")
            if mnemonic.startswith(("call", "jmp")):
                t = TARGET.search(operands)
                if t:
                    callee = function_of(t.group(1))
                    if callee != name and LEVEL[set_of(callee)] > LEVEL[s]:
                        problems.append(f"{path}: {name} ({s}) goes directly into {callee}")
    for s, seen in found.items():
        if not seen:
            problems.append(f"{path}: no {s} instruction found in the {s} functions: the check finds nothing")


def check_object(nm, path, problems):
    which = "avx512" if "avx512" in path.rsplit("/", 1)[-1] else "avx2"
    out = subprocess.run([nm, "-C", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    functions = 0
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3 or parts[1] not in ("T", "W", "i"):
            continue
        functions += 1
        if set_of(parts[2]) != which:
            problems.append(f"{path}: the {which} object defines {parts[2]}, which other code could be linked to")
    if functions == 0:
        problems.append(f"{path}: no functions read")


def main():
    objdump, nm, binary = sys.argv[1], sys.argv[2], sys.argv[3]
    # ctest passes a generator expression's list as one argument.
    objects = [o for arg in sys.argv[4:] for o in arg.split(";") if o]
    problems = []
    check_binary(objdump, binary, problems)
    # The objects compiled for a set, by their names.
    objects = [o for o in objects if re.search(r"_(avx2|avx512)\.cpp\.o$", o)]
    if len(objects) < 2:
        problems.append("fewer than two objects compiled for a set among those given")
    for o in objects:
        check_object(nm, o, problems)
    for p in problems:
        print(p)
    if problems:
        sys.exit(1)
    print(f"{binary} and {len(objects)} objects: every vector instruction inside its own set's functions")


if __name__ == "__main__":
    main()
