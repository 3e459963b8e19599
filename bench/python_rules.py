"""The four rules written as a study would write them instead of calling
tidra: vectorised in numpy (numpy_rules) and for one season in plain Python
floats (scalar_rules), independently of the C++ (from the procedure's
description, as tests/reference/tidra_reference.py is). The Python package's
benchmark times tidra against them; a test of the package
(packages/python/tests/test_bench_rules.py) checks both against tidra on
generated seasons, bit for bit, so that neither drifts unseen.

Both take the exp to use: a study takes numpy's or math's, the C library's
(or numpy's AVX-512 loop), which differ from tidra's correctly rounded
kit::exp in the last bit for some arguments; so the checks against tidra
run them with kit::exp's values (kit_exp, kit_exp_of_calls, from the
build's tests/exp/tidra_exp_values).
"""
import math
import subprocess

import numpy as np


def kit_exp(tool, x):
    """kit::exp of every element of x (a number or an array), by the build's tidra_exp_values (`tool`)."""
    flat = np.atleast_1d(np.asarray(x, dtype=np.float64)).ravel()
    out = subprocess.run([tool, "--hexfloat"], input="".join(v.hex() + "\n" for v in flat.tolist()),
                         capture_output=True, text=True, check=True).stdout.split()
    y = np.array([float.fromhex(h) for h in out])
    return float(y[0]) if np.ndim(x) == 0 else y.reshape(np.shape(x))


def kit_exp_of_calls(tool, f):
    """f(exp) with kit::exp's values in place of math.exp, for code that calls
    exp on one number at a time: the arguments are gathered by a first run,
    their kit::exp computed at once, and f run again with those (and again
    while a branch taken on the new values asks for an argument not seen)."""
    known = {}
    while True:
        missing = set()

        def exp(x):
            if x in known:
                return known[x]
            missing.add(x)
            return math.exp(x)

        result = f(exp)
        if not missing:
            return result
        xs = sorted(missing)
        known.update(zip(xs, kit_exp(tool, np.array(xs)).tolist()))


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


def scalar_rules(k, d, exp=math.exp):
    """The rules for one season of plain floats, as a study would write them
    in Python: the same steps in the same order as numpy_rules, each
    np.where an if."""
    Delta, Crit_Rec = 100.0, 17.38

    def ec_scale(before, r):
        return (((before * (r - 0.25)) * (1 / 0.75)) * (r - 0.25)) * (1 / 0.75) if r >= 0.25 else 0.0

    Bs, Ba, last_s, last_a = d["Bobs_s"], d["Bobs_a"], d["TAC_s_lastyear"], d["TAC_a_lastyear"]
    gamma = 0.1 / (exp((Bs - 2000) * (-0.0025)) + 1) + 0.1
    # Sardine TAC.
    tac = min(max(Bs * k["beta"], k["min_s"]), k["max_s"])
    before_s = tac
    if last_s <= k["tier_s"]:
        floor_s = (1 - k["maxred_s"]) * last_s
        if tac < floor_s:
            if Bs > k["Bstar"]:
                tac = floor_s
            elif Bs >= k["EC_s"]:
                span = k["Bstar"] - k["EC_s"]
                tac = ((Bs - k["EC_s"]) / span) * (1 - k["maxred_s"]) * last_s + ((k["Bstar"] - Bs) / span) * tac
    else:
        tier_floor = (1 - k["maxred_s"]) * k["tier_s"]
        if tac < tier_floor:
            tac = tier_floor
    if Bs < k["EC_s"]:
        TAC_EC_s = ec_scale(before_s, Bs / k["EC_s"])
        lam = 1.2 if d["NRecobs_s"] > Crit_Rec else (1.2 * (1 / Crit_Rec)) * d["NRecobs_s"]
        TAC_s = 0.5 * TAC_EC_s + (lam * 0.5) * TAC_EC_s
    else:
        TAC_s = tac
    # Initial anchovy TAC.
    tac = min(max(((Ba * (1 - k["p"])) / k["Bavg_a"] + k["p"]) * ((k["alpha"] * k["delta"]) * k["q"]), k["min_a"]),
              k["max_a"])
    before1 = tac
    floor_a = (1 - k["maxred_a"]) * last_a if last_a <= k["tier_a"] else (1 - k["maxred_a"]) * k["tier_a"]
    if tac < floor_a:
        tac = floor_a
    after1 = tac
    if Ba < k["EC_a"] + Delta and Ba > k["EC_a"]:
        w = (Ba - k["EC_a"]) * (1 / Delta)
        tac = (1 - w) * before1 + w * after1
    TAC1 = ec_scale(before1, Ba / k["EC_a"]) if Ba < k["EC_a"] else tac
    TAB1 = gamma * TAC1 + k["TAB_rh"]
    r_y = (d["r_sur"] + d["r_com"]) * 0.5
    lam_tab = gamma if gamma > r_y else r_y
    # Shared by the revised and final TACs.
    E = exp((d["t"] + 6) * 0.5 * 0.9 / 12)
    NRec_bc = (d["NRecobs_a"] * E + d["C_a0"]) * E

    def index(N):
        return (k["p"] * N) * (1 / k["NRecavg_a"]) + Ba * (1 - k["p"]) / k["Bavg_a"]

    idx = index(NRec_bc)
    w1 = k["avgw_a[1]"]
    older = k["avgw_a[2]"] * (exp(-0.9 * 7 / 12) * ((Ba * exp(-0.9 * 5 / 12)) / w1 - d["C_a1"]))

    def project(before):
        b0 = ((d["NRecobs_a"] - (((before * (1 / k["avgwc_a0"])) - d["C_a1"]) - d["C_a0"])) * exp(-0.9 * 5.5 / 12)) * w1
        if b0 < 0:
            b0 = 0.0
        return b0, b0 + older

    def bands(tac, before, after, b0, bp):
        if bp < k["EC_a"] + Delta and bp > k["EC_a"]:
            w = (bp - k["EC_a"]) * (1 / Delta)
            tac = (1 - w) * before + w * after
        if bp < k["EC_a"]:
            m = ((k["EC_a"] - (bp - b0)) * exp(0.9 * 5.5 / 12)) * (1 / w1)
            m = ((((((before * (1 / k["avgwc_a0"])) - d["C_a1"]) - d["C_a0"]) + m) * E) + d["C_a0"]) * E
            tac = ec_scale(before, idx * (1 / index(m)))
        return tac

    # Revised anchovy TAC.
    tac = min(max(max((k["alpha"] * k["q"]) * idx, k["min_a"]), TAC1), k["max_a"])
    before2 = tac
    if tac < floor_a:
        tac = floor_a
    tac = min(tac, TAC1 + k["maxinc1_a"])
    b0, bp = project(before2)
    tac = bands(tac, before2, tac, b0, bp)
    TAC2 = TAC1 if tac < TAC1 else tac
    TAB2 = (lam_tab * TAC1 + r_y * (TAC2 - TAC1)) + k["TAB_rh"]
    # Final anchovy TAC.
    tac = min(max(max((k["alpha_ad"] * k["q"]) * idx, k["min_a"]), TAC2), k["max_a"])
    before3 = tac
    tac = min(tac, TAC2 + k["maxinc2_a"])
    b0, bp = project(before3)
    B2, B1 = (k["EC_a"] + Delta) + 1000, (k["EC_a"] + Delta) + 500
    D = tac - TAC2
    if bp > B1 and bp < B2:
        tac = (TAC2 + ((k["maxinc2_a"] - D) * (1 / (B2 - B1))) * (bp - B1)) + D
    if bp >= B2:
        tac = TAC2 + k["maxinc2_a"]
    tac = bands(tac, before3, tac, b0, bp)
    TAC3 = TAC2 if tac < TAC2 else tac
    X = lam_tab * (TAC3 - TAC2)
    TAB3 = TAB2 + (k["TAB_ads"] if k["TAB_ads"] < X else X)
    return {"TAC_s": TAC_s, "TAC1_a": TAC1, "TAC2_a": TAC2, "TAC3_a": TAC3, "TAC_add_a": TAC3 - TAC2,
            "TAB1": TAB1, "TAB2": TAB2, "TAB3": TAB3, "TAB_add": TAB3 - TAB2}


def generated_seasons(n, seed=20260101):
    """Seasons inside the procedure's domain, all 12 survey inputs varied."""
    rng = np.random.default_rng(seed)
    u = lambda lo, hi: rng.uniform(lo, hi, n)
    return {"current_y": np.floor(u(2, 80)), "Bobs_s": u(0, 5000), "Bobs_a": u(0, 5000), "NRecobs_a": u(0, 1000),
            "NRecobs_s": u(0, 1000), "C_a0": u(0, 50), "t": u(0, 3), "TAC_s_lastyear": u(0, 600),
            "TAC_a_lastyear": u(0, 600), "C_a1": u(0, 20), "r_sur": u(0, 0.3), "r_com": u(0, 0.3)}
