#!/usr/bin/env python3
"""Simulation-study benchmark, all figures measured in one run:

- rows per second of `tidra-batch` on 1, 2, 4, 8 threads and all cores for
  10^6 generated records (parse, evaluate, write; each the best of three
  runs, taken in turn), against the library's own evaluation rate on as many
  threads (tidra_library_bench);
- one record's time part by part (tidra_row_budget_bench): splitting its
  line, reading its 12 numbers, evaluating, writing its 9 limits;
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


def batch_seconds(csv_path, threads):
    start = time.perf_counter()
    with open(os.devnull, "w") as null:
        subprocess.run([batch, "--threads", str(threads), constraints, csv_path], stdout=null, check=True)
    return time.perf_counter() - start


def google_bench(name, filter_):
    out = subprocess.run([os.path.join(build, "bench", name), "--benchmark_filter=" + filter_,
                          "--benchmark_format=json", "--benchmark_min_time=0.5"],
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout)["benchmarks"]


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
        counts = sorted({t for t in (1, 2, 4, 8, cores) if t <= cores})
        best = {t: float("inf") for t in counts}
        for _ in range(3):
            for t in counts:
                best[t] = min(best[t], batch_seconds(csv_path, t))
        library = {b["threads"]: b["items_per_second"]
                   for b in google_bench("tidra_library_bench", "BM_evaluator/trace:0/real_time")}
        parts = {b["name"]: b["real_time"] for b in google_bench("tidra_row_budget_bench", ".")}
        trip = coprocess_round_trip(rng, 5000)
        native = subprocess.run([os.path.join(build, "bench", "tidra_coprocess_bench"), batch, tidra, constraints],
                                capture_output=True, text=True, check=True).stdout
    one = rows / best[1]
    print(f"tidra-batch on {rows:,} records, best of 3 (library: one evaluator a thread, no I/O):")
    for t in counts:
        rate = rows / best[t]
        lib = library.get(t) or library.get(max(k for k in library if k <= t))
        lib_one = library[1]
        print(f"  {t:2d} threads: {rate:12,.0f} rows/s ({rate / t:10,.0f} a thread), {rate / one:5.2f}x one thread;"
              f" library {lib:12,.0f}/s, {lib / lib_one:5.2f}x")
    split = parts["BM_split_line"] / 4096
    total = split + parts["BM_read_12_numbers"] + parts["BM_evaluate"] + parts["BM_write_9_limits"]
    print(f"one record, part by part: split {split:.0f} ns, read 12 numbers {parts['BM_read_12_numbers']:.0f} ns,"
          f" evaluate {parts['BM_evaluate']:.0f} ns, write 9 limits {parts['BM_write_9_limits']:.0f} ns:"
          f" {total:.0f} ns in all; end to end on one thread {1e9 / one:.0f} ns")
    print(f"splitting a line through libcsv instead: {parts['BM_split_line_libcsv'] / 4096:.0f} ns")
    print(f"co-process round trip from Python: {trip * 1e6:.1f} us per record")
    print("from C++ (tidra_coprocess_bench, both measured in its one run):")
    print(native, end="")


main()
