#!/usr/bin/env python3
"""The co-process example runs a toy simulation to its end: one answer per
simulated year, every limit a number, the co-process ending cleanly; and
when tidra-batch fails, or a season cannot be evaluated, the driver ends
with one clear message.

usage: coprocess_test.py TIDRA_BATCH SOURCE_DIR
"""
import csv
import io
import math
import subprocess
import sys
import tempfile

batch, source = sys.argv[1], sys.argv[2]
years, sims = 6, 3
run = subprocess.run([sys.executable, f"{source}/examples/coprocess/driver.py", batch,
                      f"{source}/examples/normal-season/TIDRA_Constraints.dat", str(years), str(sims)],
                     capture_output=True, text=True, timeout=60)
if run.returncode != 0:
    sys.exit(f"the driver failed with status {run.returncode}:\n{run.stderr}")
rows = list(csv.DictReader(io.StringIO(run.stdout)))
if len(rows) != years * sims:
    sys.exit(f"{len(rows)} rows where {years * sims} simulated years were run:\n{run.stdout}")
seen = set()
for row in rows:
    seen.add((row["sim"], row["year"]))
    for key in ("TAC_s", "TAC3_a", "TAB3", "B_sardine", "B_anchovy"):
        value = float(row[key])
        if not math.isfinite(value) or value < 0:
            sys.exit(f"{key} = {row[key]} in {row}")
if len(seen) != years * sims:
    sys.exit("a simulated year was answered twice or not at all")
# The first season of every simulation starts from the same stocks and
# last year's limits, but with its own survey errors.
print(f"{len(rows)} simulated years answered")

# When tidra-batch fails (here: a constraints file that is not there), the
# driver ends with its message and one line of its own: no traceback.
missing = "no-such-dir/TIDRA_Constraints.dat"
run = subprocess.run([sys.executable, f"{source}/examples/coprocess/driver.py", batch, missing, "3", "1"],
                     capture_output=True, text=True, timeout=60)
expected = (f"Error trying to open data input file {missing}\n"
            "driver.py: tidra-batch ended (status 1) before it answered; its message is above\n")
if run.returncode != 1 or run.stderr != expected or run.stdout != "":
    sys.exit(f"a failing tidra-batch: status {run.returncode}, stdout {run.stdout!r}, stderr:\n{run.stderr}")

# A season the procedure cannot evaluate ends the simulation with the row's
# cause, after the rows answered before it.
with tempfile.TemporaryDirectory() as scratch:
    constraints = open(f"{source}/examples/normal-season/TIDRA_Constraints.dat").read()
    lines = constraints.splitlines()
    numbers = [i for i, line in enumerate(lines) if line.strip() and not line.startswith("#")]
    lines[numbers[21]] = "0"  # Bavg_a, the 22nd number
    path = f"{scratch}/TIDRA_Constraints.dat"
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    run = subprocess.run([sys.executable, f"{source}/examples/coprocess/driver.py", batch, path, "3", "1"],
                         capture_output=True, text=True, timeout=60)
    expected = ("driver.py: simulation 1, year 26: row 1: the initial anchovy TAC divides by Bavg_a, "
                "which is 0\n")
    if run.returncode != 1 or run.stderr != expected or "Traceback" in run.stderr:
        sys.exit(f"an error row: status {run.returncode}, stderr:\n{run.stderr}")
# A count that is not a whole number is a usage error in one line.
run = subprocess.run([sys.executable, f"{source}/examples/coprocess/driver.py", batch,
                      f"{source}/examples/normal-season/TIDRA_Constraints.dat", "ten", "1"],
                     capture_output=True, text=True, timeout=60)
if run.returncode != 1 or run.stdout != "" or not run.stderr.startswith(
        "driver.py: YEARS and SIMULATIONS are whole numbers") or run.stderr.count("\n") != 1:
    sys.exit(f"a bad count: status {run.returncode}, stderr:\n{run.stderr}")
print("a failing tidra-batch, an error row and a bad count each end with one message")
