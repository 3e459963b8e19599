#!/usr/bin/env python3
"""The reference agrees with tidra-batch bit for bit on the seasons where the
exponential's rounding matters: generated seasons whose gamma or E argument
the C library's exp rounds otherwise than the correctly rounded kit::exp,
and as many others. The limits of tidra-batch (written in the shortest form
that reads back exactly) are compared with the reference's doubles. The same
seasons with the C library's exp in the reference (math.exp) must differ
somewhere, or the seasons would not test what they are for.

usage: reference_seasons_test.py EXP_VALUES TIDRA_BATCH REFERENCE EXAMPLES_DIR
"""
import csv
import importlib.util
import io
import math
import os
import random
import subprocess
import sys
import tempfile

exp_values, batch, reference_path, examples = sys.argv[1:5]
spec = importlib.util.spec_from_file_location("tidra_reference", reference_path)
ref = importlib.util.module_from_spec(spec)
spec.loader.exec_module(ref)

constraints_file = os.path.join(examples, "normal-season", "TIDRA_Constraints.dat")
numbers = []
with open(constraints_file) as f:
    for line in f:
        if not line.lstrip().startswith("#"):
            numbers += [float(w) for w in line.split("#")[0].split()]
constraints = dict(zip(ref.CONSTRAINTS, numbers))
assert len(numbers) == len(ref.CONSTRAINTS), numbers

rng = random.Random(2029)
rows = [[float(1990 + i % 50), rng.uniform(0, 5000), rng.uniform(0, 5000), rng.uniform(0, 1000),
         rng.uniform(0, 50), rng.uniform(0, 50), rng.uniform(0, 6), rng.uniform(0, 600),
         rng.uniform(0, 600), rng.uniform(0, 20), rng.uniform(0, 0.3), rng.uniform(0, 0.3)]
        for i in range(150_000)]
args = []
for r in rows:
    args += [(r[1] - 2000.0) * (-0.0025), (r[6] + 6.0) * 0.5 * 0.9 / 12.0]
text = "".join(x.hex() + "\n" for x in args)
kit = subprocess.run([exp_values], input=text, capture_output=True, text=True, check=True).stdout.split()
libm = subprocess.run([exp_values, "--libm"], input=text, capture_output=True, text=True,
                      check=True).stdout.split()
matters = sorted({i // 2 for i in range(len(args)) if kit[i] != libm[i]})
others = rng.sample(range(len(rows)), len(matters) + 50)
picked = matters + others
print("%d seasons where the C library's exp rounds otherwise, %d others" % (len(matters), len(others)))
if len(matters) < 20:
    sys.exit("too few seasons where the C library's exp differs from kit::exp: %d" % len(matters))

with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as f:
    f.write(",".join(["sim", "year"] + ref.SURVEY) + "\n")
    for n, i in enumerate(picked):
        f.write(",".join([str(n), str(int(rows[i][0]))] + [repr(v) for v in rows[i]]) + "\n")
    csv_path = f.name
try:
    out = subprocess.run([batch, constraints_file, csv_path], capture_output=True, text=True, check=True).stdout
finally:
    os.unlink(csv_path)
LIMITS = ["TAC_s", "TAC1_a", "TAC2_a", "TAC3_a", "TAC_add_a", "TAB1", "TAB2", "TAB3", "TAB_add"]
written = list(csv.DictReader(io.StringIO(out)))
assert len(written) == len(picked), (len(written), len(picked))


def limits(p):
    v = p.v
    return [v["TAC_s[y]"], v["TAC1_a[y]"], v["TAC2_a[y]"], v["TAC3_a[y]"], v["TAC3_a[y]"] - v["TAC2_a[y]"],
            v["TAB1"], v["TAB2"], v["TAB3"], v["TAB3"] - v["TAB2"]]


def reference_limits(i):
    inputs = dict(constraints)
    inputs.update(zip(ref.SURVEY, rows[i]))
    return limits(ref.Pass(inputs).run())


bad = 0
for n, i in enumerate(picked):
    got = [float(written[n][k]) for k in LIMITS]
    want = reference_limits(i)
    if got != want:
        bad += 1
        if bad <= 5:
            print("season %d: tidra-batch %r, the reference %r" % (i, got, want))
# The same seasons with the C library's exp in the reference.
correctly_rounded = ref.exp
ref.exp = math.exp
try:
    differ = sum(reference_limits(i) != [float(written[n][k]) for k in LIMITS]
                 for n, i in enumerate(matters))
finally:
    ref.exp = correctly_rounded
print("%d of %d seasons differ from the reference; with the C library's exp in it, %d of the %d would"
      % (bad, len(picked), differ, len(matters)))
if differ == 0:
    sys.exit("with the C library's exp the reference agrees everywhere: these seasons test nothing")
sys.exit(1 if bad else 0)
