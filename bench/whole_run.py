#!/usr/bin/env python3
"""Whole-run benchmark: `tidra -nohess` on an example against its floor, a C
program that reads the two files with fscanf, evaluates the four rules in
plain doubles and writes the nine lines with fprintf (tidra_floor_whole_run).

Before any timing, the floor's "TAC.out" must equal tidra's byte for byte.
Then tidra, the floor, and the floor flushing each line as tidra does run in
turn, round after round, each in a fresh copy of the example of its own, so
that the machine's load falls on all alike; the report gives the medians of
wall time, peak resident memory and page faults, and tidra's ratios to the
floor. The floor's first two forms differ by what flushing each of the nine
lines costs; the floor is an ordinary C program (the C library shared), and
the third form, linked statically as tidra is, gives the strictest ratio
beside it.

usage: bench/whole_run.py BUILD_DIR [ROUNDS] [EXAMPLE]
"""
import os
import shutil
import statistics
import sys
import subprocess
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 500
example = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else os.path.join(here, "..", "examples", "normal-season"))

floor = os.path.join(build, "bench", "tidra_floor_whole_run")
programs = {
    "tidra -nohess": [os.path.join(build, "tidra"), "-nohess"],
    "floor": [floor],
    "floor, each line flushed": [floor, "--flush-each-line"],
    "floor, linked statically": [floor + "_static"],
}
if not os.path.exists(floor + "_static"):  # not built with the sanitizers
    del programs["floor, linked statically"]
launcher = os.path.join(build, "bench", "tidra_peak_memory")


def run_once(argv):
    """Wall time, peak resident memory (kB) and page faults of one run, as
    the small launcher measures them (a child forked from this interpreter
    would carry its memory into the peak)."""
    out = subprocess.run([launcher] + argv, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed with status {out.returncode}")
    kb, seconds, faults = out.stdout.split()
    return float(seconds), int(kb), int(faults)


def main():
    samples = {name: ([], [], []) for name in programs}
    with tempfile.TemporaryDirectory() as tmp:
        dirs = {}
        for n, name in enumerate(programs):
            d = os.path.join(tmp, str(n))
            shutil.copytree(example, d)
            dirs[name] = d
        outputs = {}
        for name, argv in programs.items():
            os.chdir(dirs[name])
            run_once(argv)
            with open("TAC.out", "rb") as f:
                outputs[name] = f.read()
        for name in programs:
            if outputs[name] != outputs["tidra -nohess"]:
                sys.exit(f"{name}: TAC.out differs from tidra's; no timing")
        print(f"load average before: {os.getloadavg()[0]:.1f}")
        for _ in range(rounds):
            for name, argv in programs.items():
                os.chdir(dirs[name])
                for series, value in zip(samples[name], run_once(argv)):
                    series.append(value)
    med = {n: [statistics.median(s) for s in samples[n]] for n in programs}
    print(f"load average after: {os.getloadavg()[0]:.1f}")
    print(f"whole run on {os.path.basename(example)}, medians of {rounds} rounds (TAC.out equal byte for byte):")
    for n in programs:
        t, kb, faults = med[n]
        print(f"  {n:>24}: {t * 1e3:6.3f} ms, peak memory {kb:6.0f} kB, {faults:4.0f} page faults")
    tidra, base, flushed = med["tidra -nohess"], med["floor"], med["floor, each line flushed"]
    static = med.get("floor, linked statically")
    print(f"wall-time ratio tidra/floor: {tidra[0] / base[0]:.2f} (aim: at most 1.6)"
          + (f"; against the floor linked statically {tidra[0] / static[0]:.2f}" if static else ""))
    print(f"peak-memory ratio tidra/floor: {tidra[1] / base[1]:.2f} (aim: at most 1.5)"
          + (f"; against the floor linked statically {tidra[1] / static[1]:.2f}" if static else ""))
    print(f"flushing each of the nine lines: {(flushed[0] - base[0]) * 1e6:+.0f} us,"
          f" {flushed[0] / base[0]:.2f}x the floor")


main()
