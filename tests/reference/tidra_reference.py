#!/usr/bin/env python3
"""Independent reference of tidra's harvest-control rules.

Written from the procedure's description, not from the C++ rules, so that a
misreading in either shows up as a disagreement. It computes one report pass:
the bycatch ratios, the sardine TAC rule, the initial, revised and final
anchovy rules, the nine lines of "TAC.out" and the trace lines.

Python floats are IEEE doubles and the exponential is correctly rounded
(exp below: the double nearest e^x, as tidra's own), so every value matches
the program's to the bit when the steps are taken in the same order, on any
machine and with any C library. Two kinds of division occur:
  - among inputs and constants only: an ordinary division, a / b;
  - with a computed quantity on either side: the kit's a * (1 / b), the
    reciprocal rounded first (kdiv below).

Usage:
  tidra_reference.py INPUTS            INPUTS: a JSON object or key=value lines
                                       with the 26 constraints and 12 survey
                                       inputs (avgw_a as "avgw_a[1]", "avgw_a[2]")
  tidra_reference.py --case NAME       one case of cases.json
  tidra_reference.py --cases           the C++ table rows of tests/rules/rules_test.cpp
  tidra_reference.py --records RULE    the C++ rows of a rule's record table (RULE: sardine,
                                       initial, revised or final), for tests/rules/RULE_*_test.cpp
"""
import json
import math
import os
import sys

import mpmath

CONSTRAINTS = ["min_s", "max_s", "min_a", "max_a", "tier_s", "tier_a", "maxred_s", "maxred_a",
               "maxinc1_a", "maxinc2_a", "EC_s", "EC_a", "Bstar", "beta", "alpha", "alpha_ad",
               "delta", "q", "p", "TAB_rh", "TAB_ads", "Bavg_a", "NRecavg_a", "avgwc_a0",
               "avgw_a[1]", "avgw_a[2]"]
SURVEY = ["current_y", "Bobs_s", "Bobs_a", "NRecobs_a", "NRecobs_s", "C_a0", "t",
          "TAC_s_lastyear", "TAC_a_lastyear", "C_a1", "r_sur", "r_com"]
INPUTS = CONSTRAINTS + SURVEY

TAC_LABELS = ["Sardine TAC: ", "Initial anchovy TAC: ", "Revised anchovy TAC: ",
              "Final anchovy TAC: ", "Additional season anchovy TAC: ",
              "Initial sardine TAB: ", "Revised sardine TAB: ", "Final sardine TAB: ",
              "Additional season sardine TAB: "]

CRIT_REC = 17.38  # the critical sardine recruitment of the top-up
DELTA = 100.0     # width of the anchovy transition band above EC_a


def nearest_double(v):
    """The double nearest to the mpmath number v (ties to even), subnormals
    rounded to their own last place, beyond the largest double infinity: in
    whole numbers, so that no conversion rounds a second time."""
    if v == 0:
        return 0.0
    sign = -1.0 if v < 0 else 1.0
    man, exp = mpmath.mpf(abs(v)).man_exp  # |v| = man 2^exp, man odd
    top = exp + man.bit_length() - 1       # |v| lies in [2^top, 2^(top+1))
    last = max(top - 52, -1074)            # the place of the double's last bit
    if last <= exp:
        q = man << (exp - last)
    else:
        shift = last - exp
        q, rest = man >> shift, man & ((1 << shift) - 1)
        half = 1 << (shift - 1)
        if rest > half or (rest == half and q & 1):
            q += 1
    if q.bit_length() + last > 1024:
        return sign * math.inf
    return sign * math.ldexp(float(q), last)  # q < 2^54 converts exactly


def exp(x):
    """e^x correctly rounded: evaluated with 256 bits, far more than the about
    120 that the doubles hardest to round need, then rounded once."""
    if math.isnan(x):
        return x
    if math.isinf(x):
        return x if x > 0 else 0.0
    with mpmath.workprec(256):
        return nearest_double(mpmath.exp(mpmath.mpf(x)))


def guarded_exp(x):
    """The kit's exponential: exp below 60, a straight line through exp(60) above."""
    if x < 60.0:
        return exp(x)
    e60 = exp(60.0)
    return e60 * (1.0 + 2.0 * (x - 60.0)) / (1.0 + x - 60.0)


def kdiv(a, b):
    """Division with a computed quantity on either side: a * (1 / b)."""
    return a * (1.0 / b)


def fmt(v):
    """A double as a default text stream writes it (six significant digits)."""
    return "%.6g" % v


class Stop(Exception):
    """The run stops: a divisor is zero where its step divides, or a limit is not finite."""


def divisor(value, what, step):
    """A divisor that is 0, or not finite (its quotient would pass for 0), stops the run."""
    if value == 0.0:
        raise Stop("%s divides by %s, which is 0" % (step, what))
    if not math.isfinite(value):
        raise Stop("%s divides by %s, which is not a finite number (%s)" % (step, what, fmt(value)))
    return value


# Exponents of the projection, left to right as written (-0.9 * 5.5 / 12 is
# -0.41250000000000003, not the double nearest -0.4125).
EXP_55 = guarded_exp(-0.9 * 5.5 / 12)
EXP_5 = guarded_exp(-0.9 * 5 / 12)
EXP_7 = guarded_exp(-0.9 * 7 / 12)
EXP_55_BACK = guarded_exp(0.9 * 5.5 / 12)


class Pass:
    def __init__(self, inputs):
        missing = [k for k in INPUTS if k not in inputs]
        if missing:
            raise ValueError("missing inputs: " + ", ".join(missing))
        self.i = {k: float(inputs[k]) for k in INPUTS}
        self.v = {}      # stage values, in the order they are set
        self.rec = {}    # the record of each rule's path: "rule.stage.field" -> value
        self.trace = []  # console lines
        self.tac_out = []

    def set(self, name, value):
        self.v[name] = value
        return value

    def note(self, prefix, **fields):
        """Record fields of a rule's path; True and False as 1 and 0."""
        for k, value in fields.items():
            self.rec[prefix + k] = float(value)

    def bounds(self, rule, formula, lo, floor, hi):
        """The formula TAC within [lo, hi], with an earlier TAC as a floor
        between the two bounds when given; the upper bound prevails."""
        tac = formula
        raised_to_min = tac < lo
        if raised_to_min:
            tac = lo
        after_min = tac
        raised_to_floor = floor is not None and tac < floor
        if raised_to_floor:
            tac = floor
        after_floor = tac
        capped = tac > hi
        if capped:
            tac = hi
        self.note(rule + ".bounds.", formula=formula, raised_to_min=raised_to_min, after_min=after_min,
                  raised_to_floor=raised_to_floor, after_floor=after_floor, capped_at_max=capped,
                  bounded=tac)
        return tac

    # ----- the report pass -----------------------------------------------
    def run(self):
        i, v = self.i, self.v
        # Last year's TACs go to element y-1; the current year's are 0.
        self.y = int(i["current_y"])  # truncation toward zero
        self.set("y", self.y)
        self.set("TAC_s[y-1]", i["TAC_s_lastyear"])
        self.set("TAC2_a[y-1]", i["TAC_a_lastyear"])
        self.set("TAC1_a[y-1]", 0.0)
        self.set("TAC3_a[y-1]", 0.0)
        self.set("NRec_bc_a[y]", 0.0)
        # gamma: logistic in last year's sardine biomass, plain double arithmetic.
        x = (i["Bobs_s"] - 2000) * (-0.0025)
        e = guarded_exp(x)
        self.set("gamma", 0.1 / (e + 1) + 0.1)
        self.note("", y=self.y, gamma=v["gamma"])
        self.sardine_tac_rule()
        self.initial_anchovy_rule()
        self.set("r_y", (i["r_sur"] + i["r_com"]) * 0.5)
        self.note("", r_y=v["r_y"])
        self.revised_anchovy_rule()
        self.final_anchovy_rule()
        self.tac_summary()
        return self

    # ----- sardine TAC rule ----------------------------------------------
    def sardine_tac_rule(self):
        i, v = self.i, self.v
        B = i["Bobs_s"]
        last = v["TAC_s[y-1]"]
        # proportional rule; lower bound, then upper: max wins
        tac = self.bounds("sardine_tac", B * i["beta"], i["min_s"], None, i["max_s"])
        before = self.set("TAC_before_s", tac)
        # Maximum reduction: 0 not needed, 1 floored, 2 blended, 3 left to
        # the exceptional circumstances.
        branch, weight, floor = 0, 0.0, 0.0
        if last <= i["tier_s"]:
            floor = (1 - i["maxred_s"]) * last
            if tac < floor:
                if B > i["Bstar"]:
                    tac, branch = floor, 1
                elif B >= i["EC_s"]:
                    # Blend by biomass between the floor and the bounded TAC
                    # (inputs only: ordinary divisions).
                    span = divisor(i["Bstar"] - i["EC_s"], "Bstar - EC_s", "sardine reduction blend")
                    w_floor = (B - i["EC_s"]) / span
                    w_tac = (i["Bstar"] - B) / span
                    tac = w_floor * (1 - i["maxred_s"]) * last + w_tac * tac
                    branch, weight = 2, w_floor
                else:
                    branch = 3
        if last > i["tier_s"]:
            floor = (1 - i["maxred_s"]) * i["tier_s"]
            if tac < floor:
                tac, branch = floor, 1
        self.set("TAC_after_s", tac)
        self.note("sardine_tac.reduction.", from_tier=last > i["tier_s"], floor=floor, branch=branch,
                  weight=weight, after=tac)
        self.set("Delta", DELTA)
        self.set("DeclareEC_s", 0.0)
        v.setdefault("TAC_EC_s", 0.0)  # kept from construction unless declared
        # Exceptional circumstances, scaled from the bounded TAC.
        if B < i["EC_s"]:
            self.set("DeclareEC_s", 1.0)
            self.trace.append("Sardine Exceptional Circumstances")
            r = B / divisor(i["EC_s"], "EC_s", "sardine exceptional circumstances")
            if r >= 0.25:
                tac = kdiv(kdiv(before * (r - 0.25), 0.75) * (r - 0.25), 0.75)
            else:
                tac = 0.0
            tac_ec = self.set("TAC_EC_s", tac)
            tac = 0.5 * tac_ec
            self.note("sardine_tac.ec.", applied=True, ratio=r, after=tac_ec)
        else:
            self.note("sardine_tac.ec.", applied=False, ratio=0, after=0)
        self.note("sardine_tac.", after_rule=tac, final_value=tac)
        self.set("TAC_s_rule", tac)  # TAC_s[y] as the sardine rule leaves it
        self.set("TAC_s[y]", tac)

    # ----- initial anchovy TAC and TAB -----------------------------------
    def initial_anchovy_rule(self):
        i, v = self.i, self.v
        B = i["Bobs_a"]
        last = v["TAC2_a[y-1]"]
        bavg = divisor(i["Bavg_a"], "Bavg_a", "initial anchovy TAC")
        formula = ((B * (1 - i["p"])) / bavg + i["p"]) * ((i["alpha"] * i["delta"]) * i["q"])
        tac = self.bounds("initial_anchovy", formula, i["min_a"], None, i["max_a"])
        before = self.set("TAC1_before_a", tac)
        if last <= i["tier_a"]:
            floor = (1 - i["maxred_a"]) * last
        else:
            floor = (1 - i["maxred_a"]) * i["tier_a"]
        floored = tac < floor
        if floored:
            tac = floor
        after = self.set("TAC1_after_a", tac)
        self.note("initial_anchovy.reduction.", from_tier=not last <= i["tier_a"], floor=floor,
                  branch=1 if floored else 0, weight=0, after=tac)
        self.note("", Delta=v["Delta"], EC_a_plus_Delta=i["EC_a"] + v["Delta"])
        # Transition band just above EC_a: Delta is computed, so the kit divides.
        w = 0.0
        in_band = B < i["EC_a"] + v["Delta"] and B > i["EC_a"]
        if in_band:
            w = kdiv(B - i["EC_a"], v["Delta"])
            tac = (1 - w) * before + w * after
        self.note("initial_anchovy.band.", applied=in_band, weight=w, after=tac)
        r = 0.0
        if B < i["EC_a"]:
            self.trace.append("Anchovy Exceptional Circumstances")
            r = B / divisor(i["EC_a"], "EC_a", "anchovy exceptional circumstances")
            if r >= 0.25:
                tac = kdiv(kdiv(before * (r - 0.25), 0.75) * (r - 0.25), 0.75)
            else:
                tac = 0.0
        self.note("initial_anchovy.ec.", applied=B < i["EC_a"], ratio=r, after=tac)
        self.set("TAC1_a[y]", tac)
        self.set("TAB1", v["gamma"] * tac + i["TAB_rh"])
        self.note("initial_anchovy.", final_value=tac, TAB=v["TAB1"])

    # ----- steps shared by the revised and the final rule -----------------
    def E(self):
        """Carries recruits back over half of t + 6 months at mortality 0.9 a year."""
        return guarded_exp((self.i["t"] + 6) * 0.5 * 0.9 / 12)

    def bc(self, x):
        E = self.E()
        return (x * E + self.i["C_a0"]) * E

    def index(self, N, step):
        """I(N): relative recruitment (N computed: kit division) and relative biomass."""
        i = self.i
        nrecavg = divisor(i["NRecavg_a"], "NRecavg_a", step)
        bavg = divisor(i["Bavg_a"], "Bavg_a", step)
        return kdiv(i["p"] * N, nrecavg) + i["Bobs_a"] * (1 - i["p"]) / bavg

    def project(self, tac_before, step, rule):
        """Biomass left after the catch tac_before allows: recruits, then older fish."""
        i = self.i
        self.set("Bproj0_a", 0.0)
        self.set("Bproj_a", 0.0)
        self.set("NRec_star", 0.0)
        wc = divisor(i["avgwc_a0"], "avgwc_a0", step)
        w1 = divisor(i["avgw_a[1]"], "avgw_a[1]", step)
        unclipped = (i["NRecobs_a"] - ((kdiv(tac_before, wc) - i["C_a1"]) - i["C_a0"])) * EXP_55 * w1
        b0 = 0.0 if unclipped < 0 else unclipped
        self.set("Bproj0_a", b0)
        older = i["avgw_a[2]"] * (EXP_7 * ((i["Bobs_a"] * EXP_5) / w1 - i["C_a1"]))
        self.note(rule + ".projection.", recruits_unclipped=unclipped, clipped=unclipped < 0, recruits=b0,
                  biomass=b0 + older)
        return self.set("Bproj_a", b0 + older)

    def blend(self, tac, before, after, rule):
        """Inside the band EC_a .. EC_a + Delta: linear in the projected biomass."""
        i, v = self.i, self.v
        bp = v["Bproj_a"]
        w = 0.0
        in_band = bp < i["EC_a"] + v["Delta"] and bp > i["EC_a"]
        if in_band:
            w = kdiv(bp - i["EC_a"], v["Delta"])
            tac = (1 - w) * before + w * after
        self.note(rule + ".band.", applied=in_band, weight=w, after=tac)
        return tac

    def exceptional(self, tac, before, step, rule):
        """Below EC_a: quadratic in R, the index against the one that would give EC_a."""
        i, v = self.i, self.v
        bp, b0 = v["Bproj_a"], v["Bproj0_a"]
        if bp < i["EC_a"]:
            w1 = divisor(i["avgw_a[1]"], "avgw_a[1]", step)
            E = self.E()
            n = kdiv((i["EC_a"] - (bp - b0)) * EXP_55_BACK, w1)
            n = ((kdiv(before, i["avgwc_a0"]) - i["C_a1"]) - i["C_a0"]) + n
            n = n * E
            n = n + i["C_a0"]
            n = n * E
            self.set("NRec_star", n)
            i_star = divisor(self.index(n, step), "I(NRec_star)", step)
            index = self.index(v["NRec_bc_a[y-1]"], step)
            R = kdiv(index, i_star)
            self.set("R", R)  # the index ratio (not a model quantity; shown for checking)
            if R < 0.25:
                tac = 0.0
            else:
                tac = kdiv(kdiv(before * (R - 0.25), 0.75) * (R - 0.25), 0.75)
            self.note(rule + ".ec.", applied=True, ratio=R, index=index, index_star=i_star, NRec_star=n,
                      after=tac)
        else:
            self.note(rule + ".ec.", applied=False, ratio=0, index=0, index_star=0, NRec_star=0, after=tac)
        return tac

    def choose_lambda(self):
        v = self.v
        return self.set("lambda", v["gamma"] if v["gamma"] > v["r_y"] else v["r_y"])

    # ----- revised anchovy TAC and TAB ------------------------------------
    def revised_anchovy_rule(self):
        i, v = self.i, self.v
        step = "revised anchovy TAC"
        v.setdefault("lam", 0.0)
        # Sardine top-up under exceptional circumstances.
        if v["DeclareEC_s"] == 1:
            if i["NRecobs_s"] > CRIT_REC:
                lam = 1.2
            else:
                lam = kdiv(1.2, CRIT_REC) * i["NRecobs_s"]
            self.set("lam", lam)
            top_up = (lam * 0.5) * v["TAC_EC_s"]
            self.set("TAC_s[y]", v["TAC_s[y]"] + top_up)
            self.note("sardine_tac.", topped_up=True, full_top_up=i["NRecobs_s"] > CRIT_REC, lam=lam,
                      top_up=top_up, final_value=v["TAC_s[y]"])
        else:
            self.note("sardine_tac.", topped_up=False, full_top_up=False, lam=0, top_up=0)
        self.set("NRec_bc_a[y-1]", self.bc(i["NRecobs_a"]))
        tac1 = v["TAC1_a[y]"]
        last = v["TAC2_a[y-1]"]
        index = self.index(v["NRec_bc_a[y-1]"], step)
        self.note("revised_anchovy.", NRec_bc=v["NRec_bc_a[y-1]"], index=index)
        # The initial TAC is a floor, but max_a prevails.
        tac = self.bounds("revised_anchovy", (i["alpha"] * i["q"]) * index, i["min_a"], tac1, i["max_a"])
        before = self.set("TAC2_before_a", tac)
        floor = (1 - i["maxred_a"]) * (i["tier_a"] if last > i["tier_a"] else last)
        floored = tac < floor
        if floored:
            tac = floor
        self.note("revised_anchovy.reduction.", from_tier=last > i["tier_a"], floor=floor,
                  branch=1 if floored else 0, weight=0, after=tac)
        cap = tac1 + i["maxinc1_a"]
        capped = tac > cap
        if capped:
            tac = cap
        after = self.set("TAC2_after_a", tac)
        self.note("revised_anchovy.", increase_cap=cap, increase_capped=capped, after_increase=tac)
        self.project(before, step, "revised_anchovy")
        tac = self.blend(tac, before, after, "revised_anchovy")
        tac = self.exceptional(tac, before, step, "revised_anchovy")
        lifted = tac < tac1
        if lifted:                  # never below the initial TAC
            tac = tac1
        self.set("TAC2_a[y]", tac)
        lam = self.choose_lambda()
        self.set("TAB2", (lam * tac1 + v["r_y"] * (tac - tac1)) + i["TAB_rh"])
        self.note("revised_anchovy.", floored=lifted, final_value=tac, lambda_from_gamma=v["gamma"] > v["r_y"],
                  TAB=v["TAB2"], **{"lambda": lam})
        # The final rule sets these again; keep the revised rule's values.
        self.set("lambda_revised", lam)
        for k in ("Bproj0_a", "Bproj_a", "NRec_star"):
            self.set(k + "_revised", v[k])
        if "R" in v:
            self.set("R_revised", v.pop("R"))

    # ----- final anchovy TAC and TAB --------------------------------------
    def final_anchovy_rule(self):
        i, v = self.i, self.v
        step = "final anchovy TAC"
        tac2 = v["TAC2_a[y]"]
        index = self.index(v["NRec_bc_a[y-1]"], step)
        self.note("final_anchovy.", index=index)
        # The revised TAC is a floor.
        tac = self.bounds("final_anchovy", (i["alpha_ad"] * i["q"]) * index, i["min_a"], tac2, i["max_a"])
        before = self.set("TAC3_before_a", tac)
        self.trace.append("final TAC before: " + fmt(before))
        cap = tac2 + i["maxinc2_a"]
        capped = tac > cap
        if capped:
            tac = cap
        self.set("TAC3_after_max_inc", tac)  # what trace line 2 shows
        self.note("final_anchovy.", increase_cap=cap, increase_capped=capped, after_increase=tac)
        self.trace.append("final TAC after max inc: " + fmt(tac))
        bp = self.project(before, step, "final_anchovy")
        self.trace.append("Bproj: " + fmt(v["Bproj0_a"]) + " " + fmt(bp))
        # Increase band: the allowed increase grows from D at B1 to maxinc2_a at B2.
        b2 = self.set("B2", (i["EC_a"] + v["Delta"]) + 1000)
        b1 = self.set("B1", (i["EC_a"] + v["Delta"]) + 500)
        band, D = 0, 0.0
        if bp > b1 and bp < b2:
            D = tac - tac2
            tac = (tac2 + kdiv(i["maxinc2_a"] - D, b2 - b1) * (bp - b1)) + D
            band = 1
        self.trace.append(fmt(b1) + " " + fmt(bp) + " " + fmt(b2))
        if bp >= b2:
            tac = tac2 + i["maxinc2_a"]
            band = 2
        after = self.set("TAC3_after_a", tac)
        self.note("final_anchovy.", B1=b1, B2=b2, increase_band=band, D=D, after_increase_band=tac)
        self.trace.append("final TAC after: " + fmt(after))
        tac = self.blend(tac, before, after, "final_anchovy")
        tac = self.exceptional(tac, before, step, "final_anchovy")
        lifted = tac < tac2
        if lifted:                  # never below the revised TAC
            tac = tac2
        self.set("TAC3_a[y]", tac)
        lam = self.choose_lambda()
        X = lam * (tac - tac2)
        self.set("temp", i["TAB_ads"] if i["TAB_ads"] < X else lam * (tac - tac2))
        self.set("TAB3", v["TAB2"] + v["temp"])
        self.note("final_anchovy.", floored=lifted, final_value=tac, lambda_from_gamma=v["gamma"] > v["r_y"],
                  X=X, capped_by_TAB_ads=i["TAB_ads"] < X, increment=v["temp"], TAB=v["TAB3"],
                  **{"lambda": lam})

    # ----- TAC summary -----------------------------------------------------
    def tac_summary(self):
        v = self.v
        values = [v["TAC_s[y]"], v["TAC1_a[y]"], v["TAC2_a[y]"], v["TAC3_a[y]"],
                  v["TAC3_a[y]"] - v["TAC2_a[y]"], v["TAB1"], v["TAB2"], v["TAB3"],
                  v["TAB3"] - v["TAB2"]]
        for label, value in zip(TAC_LABELS, values):
            if not math.isfinite(value):
                raise Stop("the %s is not a finite number (%s)" % (label[:-2], fmt(value)))
        self.tac_out = [label + fmt(value) for label, value in zip(TAC_LABELS, values)]


# ----- inputs ---------------------------------------------------------------
def parse_inputs(text):
    text = text.strip()
    if text.startswith("{"):
        return json.loads(text)
    out = {}
    for line in text.splitlines():
        line = line.split("#", 1)[0].strip()
        if line:
            key, value = line.split("=", 1)
            out[key.strip()] = float(value)
    return out


CASES_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "cases.json")


def load_cases():
    with open(CASES_FILE) as f:
        doc = json.load(f)
    return doc


def lookup(inputs, p, name):
    """An input of the trial, else a stage value or a record field of its pass."""
    if name in inputs:
        return inputs[name]
    return p.v[name] if name in p.v else p.rec[name]


def solve(inputs, key, stage, equals, plus, lo, hi):
    """The double value of input `key` in [lo, hi] for which the stage value
    or record field `stage` equals `equals` (+ `plus`) exactly, each a number
    or the name of an input, stage value or record field of the same trial:
    bisection, then a walk over neighbouring doubles (the stage value moves
    in steps, so the root need not be exact)."""
    def f(x):
        trial = dict(inputs)
        trial[key] = x
        p = Pass(trial).run()
        target = lookup(trial, p, equals) if isinstance(equals, str) else equals
        if plus is not None:
            target = target + (lookup(trial, p, plus) if isinstance(plus, str) else plus)
        return lookup(trial, p, stage) - target
    f_lo = f(lo)
    while math.nextafter(lo, hi) < hi:
        mid = (lo + hi) / 2
        f_mid = f(mid)
        if f_mid == 0:
            return mid
        if (f_mid < 0) == (f_lo < 0):
            lo, f_lo = mid, f_mid
        else:
            hi = mid
    for direction in (math.inf, -math.inf):
        x = lo
        for _ in range(4096):
            if f(x) == 0:
                return x
            x = math.nextafter(x, direction)
    raise ValueError("no double %s gives %s == %r" % (key, stage, equals))


def case_inputs(doc, case):
    inputs = dict(doc["bases"][case.get("base", "normal-season")])
    inputs.update(case.get("set", {}))
    s = case.get("solve")
    if s:
        inputs[s["input"]] = solve(inputs, s["input"], s["stage"], s["equals"], s.get("plus"), *s["between"])
    return inputs


def report(p):
    print("-- inputs")
    for k in INPUTS:
        print("%s = %r" % (k, p.i[k]))
    print("-- stage values")
    for k, value in p.v.items():
        print("%s = %r" % (k, value))
    print("-- TAC.out")
    for line in p.tac_out:
        print(line)
    print("-- trace")
    for line in p.trace:
        print(line)


# ----- C++ table rows ---------------------------------------------------------
# The outputs each table checks, by the names rules_test.cpp reads them by.
TABLE_OUTPUTS = {
    "pass": ["y", "gamma", "r_y", "TAC_s[y-1]", "TAC2_a[y-1]", "TAC1_a[y-1]", "TAC3_a[y-1]",
             "NRec_bc_a[y]"],
    "sardine": ["TAC_s[y]", "TAC_before_s", "TAC_after_s", "TAC_EC_s", "DeclareEC_s", "Delta"],
    "initial": ["TAC1_a[y]", "TAC1_before_a", "TAC1_after_a", "TAB1"],
    "revised": ["lam", "TAC_s[y]", "NRec_bc_a[y-1]", "TAC2_before_a", "TAC2_after_a",
                "TAC2_a[y]", "Bproj0_a", "Bproj_a", "NRec_star", "lambda", "TAB2"],
    "final": ["TAC3_before_a", "TAC3_after_a", "TAC3_a[y]", "Bproj0_a", "Bproj_a", "NRec_star",
              "B1", "B2", "lambda", "temp", "TAB3"],
    "limits": ["TAC_s[y]", "TAC1_a[y]", "TAC2_a[y]", "TAC3_a[y]", "TAB1", "TAB2", "TAB3"],
}
# Where a table's rule leaves a value that a later rule overwrites.
STAGE_NAME = {
    "sardine": {"TAC_s[y]": "TAC_s_rule"},
    "revised": {"Bproj0_a": "Bproj0_a_revised", "Bproj_a": "Bproj_a_revised",
                "NRec_star": "NRec_star_revised", "lambda": "lambda_revised"},
}


def cpp_double(x):
    r = repr(float(x))
    return r if any(c in r for c in ".en") else r + ".0"


def cpp_inputs(doc, case):
    """The case's input changes as C++ {name, value} pairs (a solved input last)."""
    inputs = case_inputs(doc, case)
    keys = list(case.get("set", {}))
    if "solve" in case:
        keys.append(case["solve"]["input"])
    return ['{"%s", %s}' % (k, cpp_double(inputs[k])) for k in keys]


def wrap(head, items, tail, indent, width=110):
    """head + items joined by ", " + tail, broken before an item where a line would pass `width`."""
    lines, line = [], head
    for n, item in enumerate(items):
        piece = item + (", " if n + 1 < len(items) else tail)
        if len(line) + len(piece.rstrip()) > width and line.strip():
            lines.append(line.rstrip())
            line = " " * indent
        line += piece
    if not items:
        line += tail
    lines.append(line.rstrip())
    return "\n".join(lines)


def cpp_rows(doc, table):
    rows = []
    for case in doc["cases"]:
        if table not in case["tables"]:
            continue
        p = Pass(case_inputs(doc, case)).run()
        names = STAGE_NAME.get(table, {})
        outs = ['{"%s", %s}' % (k, cpp_double(p.v[names.get(k, k)])) for k in TABLE_OUTPUTS[table]]
        head = wrap('    {"%s", "%s", {' % (case["name"], case["base"]), cpp_inputs(doc, case), "},", 6)
        rows.append(head + "\n" + wrap("     {", outs, "}},", 6))
    return rows


def cpp_stop_rows(doc):
    rows = []
    for case in doc["stops"]:
        case.setdefault("base", "normal-season")
        try:
            Pass(case_inputs(doc, case)).run()
        except Stop as stop:
            # This reference must stop too, on the same quantity.
            assert case["message"][0] in str(stop), (case["name"], str(stop))
        else:
            raise AssertionError("%s: the reference does not stop" % case["name"])
        head = wrap('    {"%s", {' % case["name"], cpp_inputs(doc, case), "},", 6)
        rows.append(head + "\n" + wrap("     {", ['"%s"' % m for m in case["message"]], "}},", 6))
    return rows


def cpp_text_row(doc, name):
    case = next(c for c in doc["cases"] if c["name"] == name)
    p = Pass(case_inputs(doc, case)).run()
    tac_out = "\n".join('     "%s\\n"' % line for line in p.tac_out)
    trace = ",\n".join('      "%s"' % line for line in p.trace)
    head = wrap('    {"%s", "%s", {' % (name, case["base"]), cpp_inputs(doc, case), "},", 6)
    return "%s\n%s,\n     {\n%s}}," % (head, tac_out, trace)


# The record of each rule's path, by the names tests/rules/record.h reads
# them by; the fields the report pass sets go with the rule that follows.
RECORDS = {
    "sardine": ("sardine_tac", ["y", "gamma"]),
    "initial": ("initial_anchovy", ["Delta", "EC_a_plus_Delta"]),
    "revised": ("revised_anchovy", ["r_y"]),
    "final": ("final_anchovy", []),
}


def cpp_record_rows(doc, table):
    """The C++ rows of one rule's record table: the cases of the rule's value
    table and those made for its record alone (table "<rule>_record")."""
    rule, extra = RECORDS[table]
    rows = []
    for case in doc["cases"]:
        if table not in case["tables"] and table + "_record" not in case["tables"]:
            continue
        p = Pass(case_inputs(doc, case)).run()
        names = extra + [k for k in p.rec if k.startswith(rule + ".")]
        if table == "sardine":  # the sardine TAC's top-up is recorded by the revised rule
            names = [k for k in names if k not in ("sardine_tac.final_value",)] + ["sardine_tac.final_value"]
        outs = ['{"%s", %s}' % (k, cpp_double(p.rec[k])) for k in names]
        head = wrap('    {"%s", "%s", {' % (case["name"], case["base"]), cpp_inputs(doc, case), "},", 6)
        rows.append(head + "\n" + wrap("     {", outs, "}},", 6))
    return rows


def main(argv):
    if len(argv) == 3 and argv[1] == "--records":
        print("\n".join(cpp_record_rows(load_cases(), argv[2])))
        return 0
    if len(argv) == 2 and argv[1] == "--cases":
        doc = load_cases()
        for table in TABLE_OUTPUTS:
            print("// %s table" % table)
            print("\n".join(cpp_rows(doc, table)))
        print("// stops")
        print("\n".join(cpp_stop_rows(doc)))
        print("// texts")
        print("\n".join(cpp_text_row(doc, name) for name in doc["texts"]))
        return 0
    if len(argv) == 3 and argv[1] == "--case":
        doc = load_cases()
        case = next(c for c in doc["cases"] + doc["stops"] if c["name"] == argv[2])
        inputs = case_inputs(doc, case)
    elif len(argv) == 2:
        with open(argv[1]) as f:
            inputs = parse_inputs(f.read())
    else:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        p = Pass(inputs).run()
    except Stop as stop:
        print("stop: %s" % stop)
        return 1
    report(p)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
