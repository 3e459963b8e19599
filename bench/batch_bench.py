#!/usr/bin/env python3
"""Simulation-study benchmark, all figures measured in one run:

- rows per second of `tidra-batch` on one thread and on all cores for
  10^6 generated records (parse, evaluate, write), against the library's own
  evaluation rate on one thread (tidra_library_bench);
- the round trip of one record through the co-process (`--serve`) against
  one `tidra` process per call (two data files written, the run, "TAC.out"
  read back).

usage: bench/batch_bench.py BUILD_DIR [ROWS]
"""
import json
import os
import random
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
example = os.path.join(here, "..", "examples", "normal-season")
constraints = os.path.join(example, "TIDRA_Constraints.dat")
batch = os.path.join(build, "batch", "tidra-batch")
tidra = os.path.join(build, "tidra")
SURVEY = ["current_y", "Bobs_s", "Bobs_a", "NRecobs_a", "NRecobs_s", "C_a0", "t",
          "TAC_s_lastyear", "TAC_a_lastyear", "C_a1", "r_sur", "r_com"]


def record(rng, sim, year):
    return [sim, year, year, rng.uniform(0, 5000), rng.uniform(0, 5000), rng.uniform(0, 1000),
            rng.uniform(0, 50), rng.uniform(0, 50), rng.uniform(0, 6), rng.uniform(0, 600),
            rng.uniform(0, 600), rng.uniform(0, 20), rng.uniform(0, 0.3), rng.uniform(0, 0.3)]


def batch_rate(csv_path, threads):
    start = time.perf_counter()
    with open(os.devnull, "w") as null:
        subprocess.run([batch, "--threads", str(threads), constraints, csv_path], stdout=null, check=True)
    return rows / (time.perf_counter() - start)


def library_rate():
    out = subprocess.run([os.path.join(build, "bench", "tidra_library_bench"), "--benchmark_filter=BM_evaluator/trace:0",
                          "--benchmark_format=json"], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)["benchmarks"][0]["items_per_second"]


def coprocess_round_trip(rng, n):
    p = subprocess.Popen([batch, "--serve", constraints], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         text=True, bufsize=1)
    p.stdin.write(",".join(["sim", "year"] + SURVEY) + "\n")
    p.stdin.flush()
    p.stdout.readline()
    start = time.perf_counter()
    for i in range(n):
        p.stdin.write(",".join(repr(v) for v in record(rng, 1, 26)) + "\n")
        p.stdin.flush()
        p.stdout.readline()
    elapsed = (time.perf_counter() - start) / n
    p.stdin.close()
    p.wait()
    return elapsed


def main():
    rng = random.Random(2026)
    with tempfile.TemporaryDirectory() as tmp:
        csv_path = os.path.join(tmp, "seasons.csv")
        with open(csv_path, "w") as f:
            f.write(",".join(["sim", "year"] + SURVEY) + "\n")
            for i in range(rows):
                f.write(",".join(repr(v) for v in record(rng, i // 30 + 1, 26 + i % 30)) + "\n")
        cores = os.cpu_count() or 1
        one = batch_rate(csv_path, 1)
        many = batch_rate(csv_path, cores)
        lib = library_rate()
        trip = coprocess_round_trip(rng, 5000)
        native = subprocess.run([os.path.join(build, "bench", "tidra_coprocess_bench"), batch, tidra, constraints],
                                capture_output=True, text=True, check=True).stdout
    print(f"tidra-batch, 1 thread:     {one:12,.0f} rows/s  ({one / lib:.2f} of the library's rate)")
    print(f"tidra-batch, {cores:2d} threads:  {many:12,.0f} rows/s  ({many / one:.1f}x one thread)")
    print(f"library evaluator, 1 thread: {lib:10,.0f} evaluations/s")
    print(f"co-process round trip from Python: {trip * 1e6:.1f} us per record")
    print("from C++ (tidra_coprocess_bench, both measured in its one run):")
    print(native, end="")


main()
