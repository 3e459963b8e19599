#!/usr/bin/env python3
"""The reference's exp is correctly rounded: the same double as kit::exp
(itself checked against MPFR) for random arguments over the whole range,
the subnormal results, the arguments kit::exp's fast path leaves undecided
(their e^x lies close to a half-way point between two doubles, where a
conversion that rounds twice, or truncates, gives the wrong one), the
special values, and the arguments next to half-way points around 1.

usage: reference_exp_test.py EXP_VALUES REFERENCE HARD_ARGUMENTS_H
"""
import importlib.util
import math
import random
import re
import struct
import subprocess
import sys

exp_values, reference_path, hard_path = sys.argv[1:4]
spec = importlib.util.spec_from_file_location("tidra_reference", reference_path)
reference = importlib.util.module_from_spec(spec)
spec.loader.exec_module(reference)

rng = random.Random(5)
args = [rng.uniform(-746, 710) for _ in range(20000)]
args += [rng.uniform(-745.2, -708.4) for _ in range(5000)]
args += [math.ldexp(rng.uniform(1, 2), rng.randint(-60, 9)) * rng.choice((1, -1)) for _ in range(5000)]
with open(hard_path) as f:
    hard = [float.fromhex(h) for h in re.findall(r"^\s+(-?0x[0-9a-f.]+p[-+]\d+),", f.read(), re.M)]
assert len(hard) >= 50, "found %d hard arguments" % len(hard)
args += hard
args += [(2 * i + 1) * 2.0 ** -53 for i in range(200)] + [-(2 * i + 1) * 2.0 ** -54 for i in range(200)]
args += [0.0, -0.0, math.inf, -math.inf, 709.782712893384, 709.7827128933841, -745.1332191019412,
         -745.1332191019411, 5e-324, -5e-324, 60.0]

out = subprocess.run([exp_values], input="".join(float.hex(x) + "\n" for x in args), capture_output=True,
                     text=True, check=True).stdout.split()
bad = 0
for x, want in zip(args, out):
    got = "%016x" % struct.unpack("<Q", struct.pack("<d", reference.exp(x)))[0]
    if got != want:
        bad += 1
        if bad <= 10:
            print("reference exp(%s) = %s, kit::exp %s" % (float.hex(x), got, want))
print("%d arguments, %d differences" % (len(args), bad))
sys.exit(1 if bad or len(out) != len(args) else 0)
