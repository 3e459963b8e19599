#!/usr/bin/env python3
"""The limits are the same, bit for bit, whichever exp the C library takes.

glibc chooses its exp for the processor when a program starts: with FMA
where the processor has it, without where it has not (or where
GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2,-FMA says so; glibc before 2.33 spelt
it -AVX2_Usable,-FMA_Usable, and the setting carries both, each glibc
ignoring the names it does not know). Its two choices differ in the last bit
of some results. tidra takes no exp of the C library, so:

- the C library's exp, in a program linked to it dynamically, gives other
  bits under the setting (shown here, so that the setting is known to
  change glibc's choice on this machine; where it changes nothing, as on a
  processor without FMA, that is said and the rest still runs);
- generated seasons on which the C library's two choices give different
  exponentials (of gamma's or E's argument) are among those checked;
- tidra-batch on those seasons and tidra on some of them write the same
  bytes with and without the setting; so does kit::exp itself.

usage: same_bits_test.py EXP_VALUES TIDRA TIDRA_BATCH EXAMPLES_DIR
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

exp_values, tidra, batch, examples = sys.argv[1:5]
SETTING = "glibc.cpu.hwcaps=-AVX2_Usable,-FMA_Usable,-AVX2,-FMA"
SURVEY = ["current_y", "Bobs_s", "Bobs_a", "NRecobs_a", "NRecobs_s", "C_a0", "t",
          "TAC_s_lastyear", "TAC_a_lastyear", "C_a1", "r_sur", "r_com"]
failures = []


def env(tunable):
    e = dict(os.environ)
    e.pop("GLIBC_TUNABLES", None)
    if tunable:
        e["GLIBC_TUNABLES"] = SETTING
    return e


def run(argv, tunable, data=None, cwd=None):
    return subprocess.run(argv, input=data, capture_output=True, check=True, env=env(tunable), cwd=cwd).stdout


def exps(args, libm, tunable):
    data = "".join(float.hex(x) + "\n" for x in args).encode()
    return run([exp_values] + (["--libm"] if libm else []), tunable, data).decode().split()


rng = random.Random(19)
rows = []
for i in range(200_000):
    rows.append([1990 + i % 50, rng.uniform(0, 5000), rng.uniform(0, 5000), rng.uniform(0, 1000),
                 rng.uniform(0, 50), rng.uniform(0, 50), rng.uniform(0, 6), rng.uniform(0, 600),
                 rng.uniform(0, 600), rng.uniform(0, 20), rng.uniform(0, 0.3), rng.uniform(0, 0.3)])
# The two arguments of exp in a season, computed as the rules compute them.
args = []
for r in rows:
    args.append((r[1] - 2000.0) * (-0.0025))
    args.append((r[6] + 6.0) * 0.5 * 0.9 / 12.0)

libm_plain, libm_set = exps(args, True, False), exps(args, True, True)
changed = [i // 2 for i in range(len(args)) if libm_plain[i] != libm_set[i]]
if changed:
    print("the setting changes the C library's exp in %d of %d seasons" % (len(set(changed)), len(rows)))
else:
    print("NOTE: the setting changes nothing in the C library's exp on this machine "
          "(no FMA, or another C library): the check below still runs")
if exps(args, False, False) != exps(args, False, True):
    failures.append("kit::exp gives other bits under the setting")

work = tempfile.mkdtemp(prefix="tidra-same-bits-")
try:
    constraints = os.path.join(examples, "normal-season", "TIDRA_Constraints.dat")
    csv = os.path.join(work, "seasons.csv")
    with open(csv, "w") as f:
        f.write(",".join(["sim", "year"] + SURVEY) + "\n")
        for i, r in enumerate(rows):
            f.write(",".join([str(i // 50), str(r[0])] + [repr(v) for v in r]) + "\n")
    plain = run([batch, constraints, csv], False)
    if plain.count(b"\n") != len(rows) + 1:
        failures.append("tidra-batch wrote %d lines for %d seasons" % (plain.count(b"\n"), len(rows)))
    if run([batch, constraints, csv], True) != plain:
        failures.append("tidra-batch writes other bytes under the setting")
    # tidra on the seasons where the C library's choices differ, and a few more.
    picked = sorted(set(changed))[:25] + list(range(0, len(rows), len(rows) // 10))
    for i in picked:
        box = os.path.join(work, "season-%d" % i)
        os.mkdir(box)
        shutil.copy(constraints, box)
        with open(os.path.join(box, "TIDRA_Survey.dat"), "w") as f:
            f.write("\n".join(repr(v) for v in rows[i]) + "\n")
        outs = []
        for tunable in (False, True):
            trace = run([tidra, "-nohess"], tunable, cwd=box)
            with open(os.path.join(box, "TAC.out"), "rb") as f:
                outs.append((trace, f.read()))
        if outs[0] != outs[1]:
            failures.append("tidra writes other bytes under the setting for season %d" % i)
        if not outs[0][1].startswith(b"Sardine TAC: "):
            failures.append("tidra wrote no limits for season %d" % i)
    print("tidra-batch on %d seasons and tidra on %d: the same bytes with and without %s"
          % (len(rows), len(picked), SETTING))
finally:
    shutil.rmtree(work)

for f in failures:
    print("FAIL: " + f)
sys.exit(1 if failures else 0)
