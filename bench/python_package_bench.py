#!/usr/bin/python3
"""The Python package against what a study would write instead: the four
rules vectorised in numpy (np.where, np.maximum, boolean masks), below, on
10^6 seasons, one thread, numpy arrays in and out; and against the library's
own evaluator loop in C++ (tidra_library_loop, the floor) on the same seasons.
Then one season per call, as a simulation calls the procedure once a year:
tac() on a dict of floats (and on a Series and a one-row DataFrame) against
the four rules written as a plain scalar Python function. Before anything is
timed both copies of the rules (bench/python_rules.py) are checked to give
tac()'s limits bit for bit. Also: where evaluate()'s time goes (the C++ call
against the conversions and the result around it), and the same with a
DataFrame.

usage: python_package_bench.py BUILD_DIR [SEASONS]   (with the package installed,
e.g. ~/.venvs/tidra/bin/python bench/python_package_bench.py build)

tidra's exp is correctly rounded (kit::exp); the C library's, which numpy
takes with its AVX-512 loops switched off (NPY_DISABLE_CPU_FEATURES, set
before numpy loads), differs from it in the last bit for about 8 arguments in
10^4, and numpy's own AVX-512 loop for about a fifth of them. So the check
runs the numpy rules with kit::exp's values in place of np.exp (from
BUILD_DIR/tests/exp/tidra_exp_values); the timed runs take np.exp, as a study
would: with the C library's exp, and natively in a process of its own, with
the number of seasons whose limits then differ.

numpy may use OpenBLAS, which OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE tune;
these rules call no BLAS routine, so the setting does not matter here (run
with both unset to see: env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE ...).
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

NATIVE = "--native-numpy" in sys.argv
if NATIVE:
    sys.argv.remove("--native-numpy")
elif "NPY_DISABLE_CPU_FEATURES" not in os.environ:
    os.environ["NPY_DISABLE_CPU_FEATURES"] = "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL"
    os.execv(sys.executable, [sys.executable] + sys.argv)

import numpy as np
import pandas as pd

import tidra

here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build"))
n = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
constraints_file = os.path.join(here, "..", "examples", "normal-season", "TIDRA_Constraints.dat")
k = tidra.read_constraints(constraints_file)


sys.path.insert(0, here)
import python_rules  # noqa: E402
from python_rules import generated_seasons, numpy_rules, scalar_rules  # noqa: E402

exp_values = os.path.join(build, "tests", "exp", "tidra_exp_values")


def kit_exp(x):
    return python_rules.kit_exp(exp_values, x)


def kit_exp_of_calls(f):
    return python_rules.kit_exp_of_calls(exp_values, f)


seasons = generated_seasons(n)

package = tidra.evaluate(seasons, k)
assert all(e is None for e in package["error"])
if NATIVE:
    ours = numpy_rules(k, seasons)
    times = []
    for _ in range(5):
        start = time.perf_counter()
        numpy_rules(k, seasons)
        times.append(time.perf_counter() - start)
    seasons_differ = np.zeros(n, dtype=bool)
    for name, v in ours.items():
        seasons_differ |= v.view(np.uint64) != package[name].view(np.uint64)
    print(min(times), int(seasons_differ.sum()))
    sys.exit(0)
for name, values in numpy_rules(k, seasons, exp=kit_exp).items():
    differ = np.flatnonzero(values.view(np.uint64) != package[name].view(np.uint64))
    if len(differ):
        i = differ[0]
        sys.exit(f"numpy and evaluate() differ in {name} for {len(differ)} seasons, first {i}: "
                 f"{values[i]!r} against {package[name][i]!r}")
print(f"numpy rules (with kit::exp) and evaluate() agree bit for bit on {n} seasons")


def best(f, times=5):
    took = []
    for _ in range(times):
        start = time.perf_counter()
        f()
        took.append(time.perf_counter() - start)
    return min(took)


frame = pd.DataFrame(seasons)
names = list(seasons)
columns = [seasons[c] for c in names]
t_numpy = best(lambda: numpy_rules(k, seasons))
t_eval = best(lambda: tidra.evaluate(seasons, k))
t_call = best(lambda: tidra._tidra.evaluate_columns(names, columns, list(k.items()), False, 1, False, n))
t_frame = best(lambda: tidra.evaluate(frame, k))

with tempfile.NamedTemporaryFile(suffix=".bin") as f:
    np.concatenate([seasons[c] for c in tidra.survey_names()]).tofile(f.name)
    out = subprocess.run([os.path.join(build, "bench", "tidra_library_loop"), constraints_file, f.name, str(n), "5"],
                         capture_output=True, text=True, check=True).stdout.split()
t_loop, loop_sum = float(out[0]), float(out[1])
assert loop_sum == float(np.cumsum(package["TAC3_a"])[-1]), "the loop saw other seasons"

native = subprocess.run([sys.executable, __file__, build, str(n), "--native-numpy"],
                        env={k: v for k, v in os.environ.items() if k != "NPY_DISABLE_CPU_FEATURES"},
                        capture_output=True, text=True, check=True).stdout.split()
t_native, native_differ = float(native[0]), int(native[1])

print(f"{n} seasons, one thread, best of 5:")
print(f"  numpy vectorised rules     {t_numpy:7.3f} s  {n / t_numpy / 1e6:6.2f} M seasons/s")
print(f"  numpy, its AVX-512 exp     {t_native:7.3f} s  {n / t_native / 1e6:6.2f} M seasons/s  "
      f"(limits differ from tidra's in {native_differ} seasons)")
print(f"  evaluate(), arrays         {t_eval:7.3f} s  {n / t_eval / 1e6:6.2f} M seasons/s  "
      f"{t_numpy / t_eval:.2f}x numpy, {t_eval / t_loop:.2f}x the library loop")
print(f"    of which the C++ call    {t_call:7.3f} s; checks, conversions and the result in Python "
      f"{t_eval - t_call:.3f} s")
print(f"  evaluate(), DataFrame      {t_frame:7.3f} s  {n / t_frame / 1e6:6.2f} M seasons/s")
print(f"  library loop (C++ floor)   {t_loop:7.3f} s  {n / t_loop / 1e6:6.2f} M seasons/s")


# ----- one season per call ---------------------------------------------------------
calls = 2000
one = [{c: float(seasons[c][i]) for c in tidra.survey_names()} for i in range(calls)]
for i, season in enumerate(one):
    got, want = tidra.tac(season, k), kit_exp_of_calls(lambda exp: scalar_rules(k, season, exp))
    for name in tidra.limit_names():
        if got[name].hex() != want[name].hex():
            sys.exit(f"the scalar rules and tac() differ in {name} for season {i}: {want[name]!r} against {got[name]!r}")
print(f"scalar rules and tac() agree bit for bit on {calls} seasons, one per call")


def per_call(f, rounds=15):
    """Microseconds per call: the median, and the range, over rounds of `calls` calls."""
    took = []
    for _ in range(rounds):
        start = time.perf_counter()
        for season in one:
            f(season)
        took.append((time.perf_counter() - start) / calls * 1e6)
    return statistics.median(took), min(took), max(took)


series = [pd.Series(season) for season in one[:200]]
frames = [pd.DataFrame([season]) for season in one[:200]]
# In turn, round after round, so that the load of the machine falls on all alike.
results = {"scalar": [], "dict": [], "Series": [], "DataFrame": []}
for _ in range(5):
    results["scalar"].append(per_call(lambda season: scalar_rules(k, season), 3)[0])
    results["dict"].append(per_call(lambda season: tidra.tac(season, k), 3)[0])
    start = time.perf_counter()
    for x in series:
        tidra.tac(x, k)
    results["Series"].append((time.perf_counter() - start) / len(series) * 1e6)
    start = time.perf_counter()
    for x in frames:
        tidra.tac(x, k)
    results["DataFrame"].append((time.perf_counter() - start) / len(frames) * 1e6)
ratios = [d / sc for d, sc in zip(results["dict"], results["scalar"])]
print(f"one season per call ({calls} calls a round, 5 rounds; median and range of the rounds' medians):")
for name, label in [("scalar", "the rules as a scalar Python function"), ("dict", "tac(dict of floats)"),
                    ("Series", "tac(Series)"), ("DataFrame", "tac(one-row DataFrame)")]:
    v = results[name]
    print(f"  {label:38s} {statistics.median(v):7.2f} us  ({min(v):.2f} to {max(v):.2f})")
print(f"  tac(dict) / scalar rules: {statistics.median(ratios):.2f}x ({min(ratios):.2f}x to {max(ratios):.2f}x)")
print(f"load average {os.getloadavg()[0]:.1f}")
