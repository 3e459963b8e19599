#!/usr/bin/python3
"""The Python package against what a study would write instead: the four
rules vectorised in numpy (np.where, np.maximum, boolean masks), below, on
10^6 seasons, one thread, numpy arrays in and out; and against the library's
own evaluator loop in C++ (tidra_library_loop, the floor) on the same seasons.
Before anything is timed the numpy rules are checked to give evaluate()'s
limits bit for bit. Also: where evaluate()'s time goes (the C++ call against
the conversions and the result around it), and the same with a DataFrame.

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


def kit_exp(x):
    """kit::exp of every element of x (a number or an array)."""
    flat = np.atleast_1d(np.asarray(x, dtype=np.float64)).ravel()
    out = subprocess.run([os.path.join(build, "tests", "exp", "tidra_exp_values"), "--hexfloat"],
                         input="".join(v.hex() + "\n" for v in flat.tolist()), capture_output=True,
                         text=True, check=True).stdout.split()
    y = np.array([float.fromhex(h) for h in out])
    return float(y[0]) if np.ndim(x) == 0 else y.reshape(np.shape(x))


def numpy_rules(k, d, exp=np.exp):
    """The rules, vectorised: every step in the order the procedure takes it,
    divisions by a computed quantity as a product with its reciprocal."""
    Delta, Crit_Rec = 100.0, 17.38
    where = np.where

    def ec_scale(before, r):
        return where(r >= 0.25, (((before * (r - 0.25)) * (1 / 0.75)) * (r - 0.25)) * (1 / 0.75), 0.0)

    Bs, Ba, last_s, last_a = d["Bobs_s"], d["Bobs_a"], d["TAC_s_lastyear"], d["TAC_a_lastyear"]
    gamma = 0.1 / (exp((Bs - 2000) * (-0.0025)) + 1) + 0.1
    # Sardine TAC.
    tac = np.minimum(np.maximum(Bs * k["beta"], k["min_s"]), k["max_s"])
    before_s = tac
    floor_s = (1 - k["maxred_s"]) * last_s
    cut = (last_s <= k["tier_s"]) & (tac < floor_s)
    hi = cut & (Bs > k["Bstar"])
    mid = cut & ~(Bs > k["Bstar"]) & (Bs >= k["EC_s"])
    span = k["Bstar"] - k["EC_s"]
    blended = ((Bs - k["EC_s"]) / span) * (1 - k["maxred_s"]) * last_s + ((k["Bstar"] - Bs) / span) * tac
    tac = where(hi, floor_s, where(mid, blended, tac))
    tier_floor = (1 - k["maxred_s"]) * k["tier_s"]
    tac = where((last_s > k["tier_s"]) & (tac < tier_floor), tier_floor, tac)
    ec_s = Bs < k["EC_s"]
    TAC_EC_s = where(ec_s, ec_scale(before_s, Bs / k["EC_s"]), 0.0)
    lam = where(d["NRecobs_s"] > Crit_Rec, 1.2, (1.2 * (1 / Crit_Rec)) * d["NRecobs_s"])
    TAC_s = where(ec_s, 0.5 * TAC_EC_s + (lam * 0.5) * TAC_EC_s, tac)
    # Initial anchovy TAC.
    tac = np.minimum(np.maximum(((Ba * (1 - k["p"])) / k["Bavg_a"] + k["p"]) * ((k["alpha"] * k["delta"]) * k["q"]),
                                k["min_a"]), k["max_a"])
    before1 = tac
    floor_a = where(last_a <= k["tier_a"], (1 - k["maxred_a"]) * last_a, (1 - k["maxred_a"]) * k["tier_a"])
    tac = where(tac < floor_a, floor_a, tac)
    after1 = tac
    w = (Ba - k["EC_a"]) * (1 / Delta)
    tac = where((Ba < k["EC_a"] + Delta) & (Ba > k["EC_a"]), (1 - w) * before1 + w * after1, tac)
    TAC1 = where(Ba < k["EC_a"], ec_scale(before1, Ba / k["EC_a"]), tac)
    TAB1 = gamma * TAC1 + k["TAB_rh"]
    r_y = (d["r_sur"] + d["r_com"]) * 0.5
    lam_tab = where(gamma > r_y, gamma, r_y)
    # Shared by the revised and final TACs.
    E = exp((d["t"] + 6) * 0.5 * 0.9 / 12)
    NRec_bc = (d["NRecobs_a"] * E + d["C_a0"]) * E

    def index(N):
        return (k["p"] * N) * (1 / k["NRecavg_a"]) + Ba * (1 - k["p"]) / k["Bavg_a"]

    idx = index(NRec_bc)
    w1 = k["avgw_a[1]"]
    older = k["avgw_a[2]"] * (exp(-0.9 * 7 / 12) * ((Ba * exp(-0.9 * 5 / 12)) / w1 - d["C_a1"]))

    def project(before):
        b0 = ((d["NRecobs_a"] - (((before * (1 / k["avgwc_a0"])) - d["C_a1"]) - d["C_a0"])) *
              exp(-0.9 * 5.5 / 12)) * w1
        b0 = where(b0 < 0, 0.0, b0)
        return b0, b0 + older

    def bands(tac, before, after, b0, bp):
        w = (bp - k["EC_a"]) * (1 / Delta)
        tac = where((bp < k["EC_a"] + Delta) & (bp > k["EC_a"]), (1 - w) * before + w * after, tac)
        ec = bp < k["EC_a"]
        if ec.any():
            m = ((k["EC_a"] - (bp - b0)) * exp(0.9 * 5.5 / 12)) * (1 / w1)
            m = ((((((before * (1 / k["avgwc_a0"])) - d["C_a1"]) - d["C_a0"]) + m) * E) + d["C_a0"]) * E
            tac = where(ec, ec_scale(before, idx * (1 / index(m))), tac)
        return tac

    # Revised anchovy TAC.
    tac = np.minimum(np.maximum(np.maximum((k["alpha"] * k["q"]) * idx, k["min_a"]), TAC1), k["max_a"])
    before2 = tac
    tac = where(tac < floor_a, floor_a, tac)
    tac = np.minimum(tac, TAC1 + k["maxinc1_a"])
    tac = bands(tac, before2, tac, *project(before2))
    TAC2 = where(tac < TAC1, TAC1, tac)
    TAB2 = (lam_tab * TAC1 + r_y * (TAC2 - TAC1)) + k["TAB_rh"]
    # Final anchovy TAC.
    tac = np.minimum(np.maximum(np.maximum((k["alpha_ad"] * k["q"]) * idx, k["min_a"]), TAC2), k["max_a"])
    before3 = tac
    tac = np.minimum(tac, TAC2 + k["maxinc2_a"])
    b0, bp = project(before3)
    B2, B1 = (k["EC_a"] + Delta) + 1000, (k["EC_a"] + Delta) + 500
    D = tac - TAC2
    tac = where((bp > B1) & (bp < B2), (TAC2 + ((k["maxinc2_a"] - D) * (1 / (B2 - B1))) * (bp - B1)) + D, tac)
    tac = where(bp >= B2, TAC2 + k["maxinc2_a"], tac)
    tac = bands(tac, before3, tac, b0, bp)
    TAC3 = where(tac < TAC2, TAC2, tac)
    X = lam_tab * (TAC3 - TAC2)
    TAB3 = TAB2 + where(k["TAB_ads"] < X, k["TAB_ads"], X)
    return {"TAC_s": TAC_s, "TAC1_a": TAC1, "TAC2_a": TAC2, "TAC3_a": TAC3, "TAC_add_a": TAC3 - TAC2,
            "TAB1": TAB1, "TAB2": TAB2, "TAB3": TAB3, "TAB_add": TAB3 - TAB2}


rng = np.random.default_rng(20260101)
u = lambda lo, hi: rng.uniform(lo, hi, n)
seasons = {"current_y": np.floor(u(2, 80)), "Bobs_s": u(0, 5000), "Bobs_a": u(0, 5000), "NRecobs_a": u(0, 1000),
           "NRecobs_s": u(0, 1000), "C_a0": u(0, 50), "t": u(0, 3), "TAC_s_lastyear": u(0, 600),
           "TAC_a_lastyear": u(0, 600), "C_a1": u(0, 20), "r_sur": u(0, 0.3), "r_com": u(0, 0.3)}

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
t_call = best(lambda: tidra._tidra.evaluate_columns(names, columns, list(k.items()), False, 1, n))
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
