"""tac_step() and performance(): a study's bookkeeping around tac(), and what its results say they came from."""
import math
import warnings

import numpy as np
import pandas as pd
import pytest

import tidra

CARRIED = ["current_y", "TAC_s_lastyear", "TAC_a_lastyear"]


def observed(rng, sims, year):
    """One year of a toy operating model: each simulation's survey, in an order of its own."""
    n = len(sims)
    u = lambda lo, hi: rng.uniform(lo, hi, n)
    o = pd.DataFrame({"sim": sims, "Bobs_s": u(300, 5000), "Bobs_a": u(100, 5000), "NRecobs_a": u(0, 1000),
                      "NRecobs_s": u(0, 1000), "C_a0": u(0, 50), "t": u(0, 3), "C_a1": u(0, 20),
                      "r_sur": u(0, 0.3), "r_com": u(0, 0.3)})
    return o.iloc[rng.permutation(n)].reset_index(drop=True)


def test_twenty_years_through_tac_step_are_the_loop_written_by_hand(normal):
    _, k = normal
    sims = np.array([3, 1, 7, 2, 5])
    rng = np.random.default_rng(11)
    years = [observed(rng, sims, y) for y in range(20)]
    first = dict(current_y=10.0, TAC_s_lastyear=250.0, TAC_a_lastyear=300.0)

    # By hand: last year's TAC_s and revised anchovy TAC, matched by sim.
    by_hand, last = [], None
    for y, o in enumerate(years):
        s = o.copy()
        if last is None:
            s = s.assign(**first)
        else:
            prev = last.set_index("sim").loc[s["sim"]]
            s["current_y"] = prev["current_y"].to_numpy() + 1
            s["TAC_s_lastyear"] = prev["TAC_s"].to_numpy()
            s["TAC_a_lastyear"] = prev["TAC2_a"].to_numpy()
        last = tidra.tac(s, k)
        by_hand.append(last)

    stepped, last = [], None
    for y, o in enumerate(years):
        last = tidra.tac_step(o.assign(**first) if last is None else o, last, k)
        stepped.append(last)

    for a, b in zip(by_hand, stepped):
        assert list(b.columns) == list(a.columns)
        for c in tidra.LIMIT_NAMES + ("current_y", "TAC_s_lastyear", "TAC_a_lastyear"):
            assert a[c].to_numpy().view(np.int64).tolist() == b[c].to_numpy().view(np.int64).tolist(), c
    assert stepped[-1]["current_y"].tolist() == [29.0] * len(sims)
    # The years' limits move: the loop is not a fixed point that any carrying would pass.
    assert len({tuple(r.sort_values("sim")["TAC2_a"]) for r in stepped}) > 10


def test_the_anchovy_limit_carried_is_the_one_asked(normal):
    s, k = normal
    first = tidra.tac(pd.DataFrame([s] * 2).assign(sim=[1, 2], Bobs_a=[900.0, 2500.0]), k)
    o = first.loc[:, ["sim"] + [c for c in tidra.SURVEY_NAMES if c not in CARRIED]]
    for limit in ("TAC2_a", "TAC1_a", "TAC3_a"):
        r = tidra.tac_step(o, first, k, anchovy_lastyear=limit)
        assert r["TAC_a_lastyear"].tolist() == first[limit].tolist()
        assert r["TAC_s_lastyear"].tolist() == first["TAC_s"].tolist()
        assert r.attrs["anchovy_lastyear"] == limit
    assert first["TAC1_a"].tolist() != first["TAC3_a"].tolist()


def test_refusals_name_what_does_not_match(normal):
    s, k = normal
    prev = tidra.tac(pd.DataFrame([s] * 3).assign(sim=[1, 2, 3]), k)
    o = prev.loc[:, ["sim"] + [c for c in tidra.SURVEY_NAMES if c not in CARRIED]]
    cases = [
        (o.assign(sim=[1, 2, 2]), prev, {}, ValueError, r"observations hold more than one row for sim = 2: the key "
                                                        r"columns \(sim\) must tell the seasons apart"),
        (o, prev.assign(sim=[1, 1, 3]), {}, ValueError, r"previous hold more than one row for sim = 1"),
        (o.assign(sim=[1, 2, 4]), prev, {}, ValueError, r"previous has no season for sim = 4, of observations"),
        (o.iloc[:2], prev, {}, ValueError, r"observations have no season for sim = 3, of previous"),
        (o.assign(current_y=s["current_y"] + np.array([1, 2, 1])), prev, {}, ValueError,
         rf"observations' current_y is {s['current_y'] + 2:g} for sim = 2, where last year's was "
         rf"{s['current_y']:g}: this year's must be one on"),
        (o.assign(TAC_a_lastyear=1.0), prev, {}, ValueError, r"observations hold TAC_a_lastyear, which tac_step\(\) "
                                                             r"takes from last year's result"),
        (o.drop(columns="sim"), prev.drop(columns="sim"), {}, ValueError, r"share no key column .* give by"),
        (o, prev, {"by": "run"}, ValueError, r"observations has no key column run, which by names"),
        (o, prev.drop(columns="TAC2_a"), {}, ValueError, r"previous has no column TAC2_a"),
        (o, prev, {"anchovy_lastyear": "TAC_add_a"}, ValueError, r"anchovy_lastyear must be one of TAC1_a, TAC2_a, "
                                                                 r"TAC3_a, not 'TAC_add_a'"),
        (o.to_dict("list"), prev, {}, TypeError, r"observations must be a DataFrame"),
    ]
    for obs, previous, kw, kind, message in cases:
        with pytest.raises(kind, match=message):
            tidra.tac_step(obs, previous, k, **kw)
    # Two key columns, named together.
    prev2 = prev.assign(area=["n", "s", "n"])
    with pytest.raises(ValueError, match=r"previous has no season for sim = 2, area = n, of observations"):
        tidra.tac_step(o.assign(area=["n", "n", "n"]), prev2, k)


def test_a_failed_season_last_year_fails_this_years_with_its_cause(normal):
    s, k = normal
    seasons = pd.DataFrame([s] * 3).assign(sim=[1, 2, 3], Bavg_a=[k["Bavg_a"], 0.0, k["Bavg_a"]])
    with pytest.warns(tidra.TidraWarning):
        prev = tidra.tac(seasons, k)
    o = prev.loc[:, ["sim"] + [c for c in tidra.SURVEY_NAMES if c not in CARRIED]]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        r = tidra.tac_step(o, prev, k)
    assert [str(w.message) for w in caught] == [
        "1 of 3 rows could not be evaluated (their limits are NaN); the first, row 1: last year's season (sim = 2) "
        "could not be evaluated, so TAC_s_lastyear and TAC_a_lastyear are missing: " + prev["error"][1]]
    assert r["error"][1].endswith(prev["error"][1]) and r["error"][0] is None and r["error"][2] is None
    assert math.isnan(r["TAC_s"][1]) and math.isnan(r["TAC_a_lastyear"][1]) and not math.isnan(r["TAC_s"][2])
    with pytest.raises(ValueError, match=r"^row 1: last year's season \(sim = 2\) could not be evaluated"):
        tidra.tac_step(o, prev, k, on_failure="raise")


def test_results_carry_the_version_and_constraints(normal):
    s, k = normal
    d = pd.DataFrame([s] * 2).assign(sim=[1, 2])
    r = tidra.tac(d, k)
    assert r.attrs == {"tidra_version": tidra.__version__, "constraints": k}
    assert tidra.tac(d.assign(**k)).attrs["constraints"] is None  # the survey's columns held them
    xr = pytest.importorskip("xarray")
    ds = xr.Dataset({n: ("sim", np.full(2, v)) for n, v in s.items()}, coords={"sim": [1, 2]})
    assert tidra.tac(ds, k).attrs == {"tidra_version": tidra.__version__, "constraints": k}
    step = tidra.tac_step(d, None, k, stages=True)
    assert step.attrs["tidra_version"] == tidra.__version__ and step.attrs["constraints"] == k
    p = tidra.performance(step)
    assert p.attrs == {"tidra_version": tidra.__version__, "constraints": k}


def fake_results(**limits):
    """A study's results with the limits and flags given, the rest 0: performance() by hand."""
    n = len(next(iter(limits.values())))
    d = {c: np.zeros(n) for c in tidra.LIMIT_NAMES}
    d.update({c: np.asarray(v, dtype=float) for c, v in limits.items() if c in tidra.LIMIT_NAMES})
    for f in tidra.FLAG_NAMES:
        d[f] = pd.array(limits.get(f, [False] * n), dtype="boolean")
    return pd.DataFrame(dict({c: v for c, v in limits.items() if c not in d}, **d))


def value(p, limit, statistic, **group):
    rows = p[(p["statistic"] == statistic) & (p["limit"].isna() if limit is None else p["limit"] == limit)]
    for c, v in group.items():
        rows = rows[rows[c].isna()] if v is None else rows[rows[c] == v]
    assert len(rows) == 1
    return float(rows["value"].iloc[0])


def test_performance_is_the_statistics_worked_out_by_hand():
    # Two simulations of three years, the rows out of the years' order.
    r = fake_results(scenario=["a"] * 6, sim=[1, 2, 1, 2, 1, 2], current_y=[3, 1, 1, 2, 2, 3],
                     TAC_s=[90, 200, 100, 200, 120, 210], TAC2_a=[0] * 6,
                     EC_sardine=[True, False, False, False, False, False],
                     EC_anchovy_initial=[False, True, False, False, False, False],
                     EC_anchovy_final=[False, True, True, False, False, False])
    r = pd.concat([r, fake_results(scenario=["b"] * 2, sim=[1, 1], current_y=[1, 2], TAC_s=[50, 150],
                                   TAC2_a=[10, 10])], ignore_index=True)
    p = tidra.performance(r, "scenario", deciding=False)
    # Scenario a: the TAC_s of sim 1 by year are 100, 120, 90; of sim 2, 200, 200, 210.
    assert value(p, "TAC_s", "mean", scenario="a") == pytest.approx(920 / 6, rel=1e-15)
    assert value(p, "TAC_s", "median", scenario="a") == (120 + 200) / 2
    assert value(p, "TAC_s", "q05", scenario="a") == 90 + 0.25 * (100 - 90)  # position 1 + 5 x 0.05
    assert value(p, "TAC_s", "q95", scenario="a") == pytest.approx(0.25 * 200 + 0.75 * 210, rel=1e-15)
    assert value(p, "TAC_s", "aav", scenario="a") == pytest.approx(((20 + 30) / 310 + 10 / 610) / 2, rel=1e-15)
    assert value(p, "TAC2_a", "aav", scenario="a") == 0  # never above 0: no variation
    assert value(p, "TAC2_a", "aav", scenario="b") == 0
    assert value(p, None, "p_ec_sardine", scenario="a") == 1 / 6
    assert value(p, None, "p_ec_anchovy", scenario="a") == 2 / 6  # a year counts once for its anchovy flags
    assert value(p, "TAC_s", "aav", scenario="b") == 100 / 200
    # Overall: the eight rows, the three simulations (sim 1 of a and of b are two).
    assert value(p, "TAC_s", "mean", scenario=None) == pytest.approx(1120 / 8, rel=1e-15)
    assert value(p, "TAC_s", "aav", scenario=None) == pytest.approx(
        ((20 + 30) / 310 + 10 / 610 + 100 / 200) / 3, rel=1e-15)
    assert value(p, None, "p_ec_anchovy", scenario=None) == 2 / 8
    assert list(p.columns) == ["scenario", "limit", "statistic", "value"]
    assert list(p["scenario"].unique()[:2]) == ["a", "b"] and p["scenario"].iloc[-1] is None


def test_performance_shares_of_the_deciding_constraints(normal):
    s, k = normal
    # Two seasons whose sardine TAC the lower bound decides (the formula and
    # the reduced TAC below min_s), one the upper bound, one the maximum reduction.
    d = pd.DataFrame([s] * 4).assign(sim=[1, 2, 3, 4], Bobs_s=[600.0, 650.0, 9000.0, s["Bobs_s"]],
                                     TAC_s_lastyear=[100.0, 100.0, 500.0, 280.0])
    r = tidra.tac(d, k, stages=True)
    assert r["TAC_s"].tolist() == [k["min_s"], k["min_s"], k["max_s"], 0.8 * 280]
    p = tidra.performance(r, simulation=None, year="sim")
    assert value(p, "TAC_s", "share_lower_bound") == 0.5
    assert value(p, "TAC_s", "share_upper_bound") == 0.25
    assert value(p, "TAC_s", "share_maximum_reduction") == 0.25
    assert "share_maximum_increase" not in p.loc[p["limit"] == "TAC_s", "statistic"].tolist()
    assert "share_maximum_reduction" not in p.loc[p["limit"] == "TAC3_a", "statistic"].tolist()


def test_performance_of_failed_seasons_is_missing_and_said_once(normal):
    s, k = normal
    d = pd.DataFrame([s] * 4).assign(sim=[1, 1, 2, 2], current_y=[25.0, 26.0, 25.0, 26.0],
                                     Bavg_a=[k["Bavg_a"], 0.0, k["Bavg_a"], k["Bavg_a"]], run=["x", "x", "y", "y"])
    with pytest.warns(tidra.TidraWarning):
        r = tidra.tac(d, k, stages=True)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        p = tidra.performance(r, "run")
    assert [str(w.message) for w in caught] == [
        "1 of 4 rows of results are failed seasons (their limits are NaN); the statistics of their groups are NaN; "
        "the first, row 1"]
    assert p.loc[p["run"] == "x", "value"].isna().all() and p.loc[p["run"].isna(), "value"].isna().all()
    assert not p.loc[p["run"] == "y", "value"].isna().any()
    with pytest.raises(ValueError, match=r"results have no column EC_sardine: give the results of "
                                         r"tac\(\.\.\., stages=True\)"):
        tidra.performance(tidra.tac(d.iloc[[0]], k))
    with pytest.raises(ValueError, match=r"results hold the year current_y = 25 twice for run = x, sim = 1"):
        tidra.performance(r.assign(current_y=25.0), "run", deciding=False)
    lost = r.copy()
    lost.attrs = {}  # a frame made anew, without what made it
    with pytest.raises(ValueError, match=r"^the deciding stages need the constraints the seasons were evaluated "
                                         r"with: give constraints"):
        tidra.performance(lost)
    with pytest.warns(tidra.TidraWarning):
        assert tidra.performance(lost, "run", constraints=k)["value"].equals(p["value"])
