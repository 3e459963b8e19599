#!/usr/bin/env python3
"""The co-process example runs a toy simulation to its end: one answer per
simulated year, every limit a number, the co-process ending cleanly.

usage: coprocess_test.py TIDRA_BATCH SOURCE_DIR
"""
import csv
import io
import math
import subprocess
import sys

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
