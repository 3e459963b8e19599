#!/usr/bin/env python3
"""Simulation-study benchmark, all figures measured in one run:

- `tidra-batch --threads 1` on 10^6 generated records against its floor,
  a minimal single-threaded C++ batch with the same output
  (tidra_floor_batch: 1 MiB reads, memchr, std::from_chars, the rules in
  plain doubles, std::to_chars). Both outputs must be equal byte for byte
  before any timing; then the floor and tidra-batch on 1, 2, 4, 8, 12
  threads and all cores run in turn, round after round, and the medians
  (with the range of the rounds) are compared. Scaling is against the floor
  of a parallel run: linear in the threads from one thread's rate. The same
  for the CSV on standard input, from the file and through a pipe (`cat`),
  whose reading is one thread's. The load average of the machine is shown
  before and after, since other work on it takes cores away;
- the peak memory of a run on 10^5 and on 10^6 records (tidra_peak_memory):
  flat in the records;
- the library's own evaluation rate on as many threads (tidra_library_bench);
- one record's time part by part, each beside its floor
  (tidra_row_budget_bench): splitting its line, reading its 12 numbers,
  evaluating, writing its 9 limits;
- the round trip of one record through the co-process (`--serve`) against
  one `tidra` process per call (two data files written, the run, "TAC.out"
  read back).

usage: bench/batch_bench.py BUILD_DIR [ROWS] [ROUNDS]
"""
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
example = os.path.join(here, "..", "examples", "normal-season")
constraints = os.path.join(example, "TIDRA_Constraints.dat")
batch = os.path.join(build, "batch", "tidra-batch")
floor = os.path.join(build, "bench", "tidra_floor_batch")
tidra = os.path.join(build, "tidra")
SURVEY = ["current_y", "Bobs_s", "Bobs_a", "NRecobs_a", "NRecobs_s", "C_a0", "t",
          "TAC_s_lastyear", "TAC_a_lastyear", "C_a1", "r_sur", "r_com"]


def record(rng, sim, year):
    return [sim, year, year, rng.uniform(0, 5000), rng.uniform(0, 5000), rng.uniform(0, 1000),
            rng.uniform(0, 50), rng.uniform(0, 50), rng.uniform(0, 6), rng.uniform(0, 600),
            rng.uniform(0, 600), rng.uniform(0, 20), rng.uniform(0, 0.3), rng.uniform(0, 0.3)]


def batch_argv(csv_path, threads):
    if threads == 0:
        return [floor, constraints, csv_path]
    return [batch, "--threads", str(threads), constraints, csv_path]


def stdin_argv(csv_path, threads, piped):
    command = f"exec {batch} --threads {threads} {constraints}"
    return ["/bin/sh", "-c", f"cat {csv_path} | {command}" if piped else f"{command} < {csv_path}"]


def seconds(argv):
    start = time.perf_counter()
    with open(os.devnull, "w") as null:
        subprocess.run(argv, stdout=null, check=True)
    return time.perf_counter() - start


def output_of(argv):
    return subprocess.run(argv, capture_output=True, check=True).stdout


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
        counts = sorted({t for t in (1, 2, 4, 8, 12, cores) if t <= cores})
        expected = output_of(batch_argv(csv_path, 0))
        for t in (1, cores):
            if output_of(batch_argv(csv_path, t)) != expected:
                sys.exit(f"tidra-batch on {t} threads: the output differs from the floor's; no timing")
            for piped in (False, True):
                if output_of(stdin_argv(csv_path, t, piped)) != expected:
                    sys.exit(f"tidra-batch on {t} threads, standard input: the output differs; no timing")
        load_before = os.getloadavg()
        times = {t: [] for t in [0] + counts}  # 0: the floor
        streamed = {(t, piped): [] for t in (1, 8, min(12, cores)) for piped in (False, True)}
        for _ in range(rounds):
            for t in times:
                times[t].append(seconds(batch_argv(csv_path, t)))
            for t, piped in streamed:
                streamed[(t, piped)].append(seconds(stdin_argv(csv_path, t, piped)))
        load_after = os.getloadavg()
        peaks = {}
        with open(csv_path) as f:
            head = "".join(next(f) for _ in range(rows // 10 + 1))
        tenth = os.path.join(tmp, "tenth.csv")
        with open(tenth, "w") as f:
            f.write(head)
        for name, path in (("a tenth", tenth), ("all", csv_path)):
            for t in (1, min(12, cores)):
                out = subprocess.run([os.path.join(build, "bench", "tidra_peak_memory")] + batch_argv(path, t),
                                     capture_output=True, text=True, check=True).stdout.split()
                peaks[(name, t)] = int(out[0])
        library = {b["threads"]: b["items_per_second"]
                   for b in google_bench("tidra_library_bench", "BM_evaluator/trace:0/real_time")}
        parts = {b["name"]: 1e9 / b["items_per_second"] for b in google_bench("tidra_row_budget_bench", ".")}
        trip = coprocess_round_trip(rng, 5000)
        native = subprocess.run([os.path.join(build, "bench", "tidra_coprocess_bench"), batch, tidra, constraints],
                                capture_output=True, text=True, check=True).stdout
    med = {t: statistics.median(v) for t, v in times.items()}
    print(f"{rows:,} records, medians of {rounds} rounds taken in turn (the rounds' range in brackets); output"
          f" equal to the floor's byte for byte; load average {load_before[0]:.1f} before, {load_after[0]:.1f}"
          f" after, on {cores} cores")
    print(f"  floor (one thread): {rows / med[0]:12,.0f} rows/s")
    one = rows / med[1]
    for t in counts:
        rate = rows / med[t]
        lo, hi = rows / max(times[t]), rows / min(times[t])
        line = (f"  {t:2d} threads: {rate:12,.0f} rows/s [{lo:,.0f}-{hi:,.0f}], {rate / one:5.2f}x one thread"
                f" ({rate / one / t:4.0%} of linear [{lo / one / t:4.0%}-{hi / one / t:4.0%}])")
        if t == 1:
            line += f"; {med[1] / med[0]:.2f}x the floor's time (aim: at most 1.2)"
        lib = library.get(t) or library.get(max(k for k in library if k <= t))
        print(line + f"; library alone {lib / library[1]:5.2f}x")
    print("  standard input (the reading one thread's), against the named file on as many threads:")
    for (t, piped), v in streamed.items():
        m = statistics.median(v)
        print(f"    {t:2d} threads, {'through a pipe' if piped else 'from the file  '}: {rows / m:12,.0f} rows/s"
              f" [{rows / max(v):,.0f}-{rows / min(v):,.0f}], {med[t] / m:4.0%} of the named file's rate")
    print("  peak memory (kB): " + ", ".join(f"{name} of the records on {t} thread{'s' if t > 1 else ''} {kb:,}"
                                           for (name, t), kb in peaks.items()))
    print("one record, part by part, against the floor of each part:")
    for part, base in (("split", "split_floor"), ("read_12_numbers", "read_12_numbers_floor"),
                       ("evaluate", "evaluate_floor"), ("write_9_limits", None)):
        t = parts["BM_" + part]
        if base is None:
            print(f"  {part:>15}: {t:6.0f} ns (std::to_chars, as the floor)")
        else:
            print(f"  {part:>15}: {t:6.0f} ns, {t / parts['BM_' + base]:5.2f}x its floor ({parts['BM_' + base]:.0f} ns)")
    print(f"  splitting through libcsv instead: {parts['BM_split_libcsv']:.0f} ns")
    print(f"co-process round trip from Python: {trip * 1e6:.1f} us per record")
    print("from C++ (tidra_coprocess_bench, both measured in its one run):")
    print(native, end="")


main()
