#!/usr/bin/env python3
"""Whole-run benchmark: `tidra -nohess` on an example against a baseline
program that only reads the two files and writes nine lines.

Both run alternately in one fresh copy of the example each, in one session,
so that the machine's load falls on both alike; the report gives the ratio
of the median wall times and of the peak resident memory.

usage: bench/whole_run.py BUILD_DIR [RUNS]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 200
example = os.path.join(here, "..", "examples", "normal-season")

programs = {
    "tidra -nohess": [os.path.join(build, "tidra"), "-nohess"],
    "baseline": [os.path.join(build, "bench", "tidra_baseline")],
}


launcher = os.path.join(build, "bench", "tidra_peak_memory")


def run_once(argv):
    """Wall time and peak resident memory (kB) of one run, as the small
    launcher measures them (a child forked from this interpreter would carry
    its memory into the peak)."""
    out = subprocess.run([launcher] + argv, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"{' '.join(argv)} failed with status {out.returncode}")
    kb, seconds = out.stdout.split()
    return float(seconds), int(kb)


def main():
    times = {name: [] for name in programs}
    peaks = {name: 0 for name in programs}
    with tempfile.TemporaryDirectory() as tmp:
        dirs = {}
        for name in programs:
            d = os.path.join(tmp, name.split()[0])
            shutil.copytree(example, d)
            dirs[name] = d
        for _ in range(runs):
            for name, argv in programs.items():
                os.chdir(dirs[name])
                t, rss = run_once(argv)
                times[name].append(t)
                peaks[name] = max(peaks[name], rss)
    med = {n: statistics.median(v) for n, v in times.items()}
    for n in programs:
        print(f"{n:>15}: median {med[n] * 1e3:.3f} ms over {runs} runs, peak memory {peaks[n]} kB")
    print(f"wall-time ratio tidra/baseline: {med['tidra -nohess'] / med['baseline']:.2f} (aim: at most 2)")
    print(f"peak-memory ratio tidra/baseline: {peaks['tidra -nohess'] / peaks['baseline']:.2f} (aim: at most 1.5)")


main()
