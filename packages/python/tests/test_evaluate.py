import math
import warnings

import numpy as np
import pandas as pd
import pytest

import tidra
from conftest import example_file, random_seasons, run_batch

TAC_OUT_LABELS = ["Sardine TAC", "Initial anchovy TAC", "Revised anchovy TAC", "Final anchovy TAC",
                  "Additional season anchovy TAC", "Initial sardine TAB", "Revised sardine TAB",
                  "Final sardine TAB", "Additional season sardine TAB"]


def tac_out(limits):
    return [f"{label}: {limits[n]:.6g}" for label, n in zip(TAC_OUT_LABELS, tidra.limit_names())]


@pytest.mark.parametrize("example, expected", [
    ("normal-season", ["224", "262.5", "362.5", "422.5", "60", "37.0959", "59.375", "68.375", "9"]),
    ("low-biomass-season", ["44", "90.7407", "190.741", "250.741", "60", "14.2017", "33.6111", "42.6111", "9"]),
])
def test_both_examples_give_the_limits_of_tac_out(example, expected):
    s = tidra.read_survey(example_file(example, "TIDRA_Survey.dat"))
    k = tidra.read_constraints(example_file(example, "TIDRA_Constraints.dat"))
    limits = tidra.evaluate(s, k)
    assert tac_out(limits) == [f"{label}: {v}" for label, v in zip(TAC_OUT_LABELS, expected)]
    assert limits["error"] is None


@pytest.mark.parametrize("example", ["normal-season", "low-biomass-season"])
def test_generated_seasons_give_tidra_batchs_limits_and_stages_bit_for_bit(example):
    frame = random_seasons(3000, 7)
    frame.insert(0, "i", np.arange(len(frame)))
    frame.loc[[5, 2000], "current_y"] = 0.5  # last year has no index: the row fails
    constraints_file = example_file(example, "TIDRA_Constraints.dat")
    header, rows = run_batch(frame, constraints_file, stages=True)
    with pytest.warns(tidra.TidraWarning, match=r"^2 of 3000 rows could not be evaluated"):
        got = tidra.evaluate(frame, tidra.read_constraints(constraints_file), stages=True)
    assert list(got.columns) == header
    for i, row in enumerate(rows):
        if row["error"]:
            assert row["error"] == f"row {i + 1}: {got['error'][i]}"
            assert all(math.isnan(got[n][i]) for n in header[1:-1])
            continue
        assert got["error"][i] is None
        for n in header[1:-1]:
            # The text of 17 significant digits reads back as the very double.
            assert float(row[n]).hex() == float(got[n][i]).hex(), (i, n)


def test_any_number_of_threads_gives_the_same_bytes(normal):
    s, k = normal
    frame = random_seasons(20000, 11)
    frame["Bavg_a"] = np.where(np.arange(len(frame)) % 997 == 3, 0.0, k["Bavg_a"])
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tidra.TidraWarning)
        runs = [tidra.evaluate(frame, k, stages=True, threads=t) for t in (1, 2, 7)]
    for other in runs[1:]:
        for n in runs[0].columns:
            if n == "error":
                assert list(other[n]) == list(runs[0][n])
            else:
                assert other[n].to_numpy().tobytes() == runs[0][n].to_numpy().tobytes()
    assert runs[0]["error"].notna().sum() == len(range(3, 20000, 997))


def test_a_mapping_of_arrays_gives_a_dict_of_arrays(normal):
    s, k = normal
    columns = {n: np.full(4, v) for n, v in s.items()}
    columns["sim"] = np.arange(4)
    got = tidra.evaluate(columns, k)
    assert list(got) == ["sim"] + tidra.limit_names() + ["error"]
    assert got["TAC_s"].dtype == np.float64 and got["error"].dtype == object
    assert list(got["TAC3_a"]) == [422.5] * 4
    assert list(got["sim"]) == [0, 1, 2, 3]


def test_rows_that_fail_have_nan_limits_their_cause_and_one_warning(normal):
    s, k = normal
    frame = pd.DataFrame({n: [v] * 4 for n, v in s.items()})
    frame["Bavg_a"] = [1800, 0, 1800, 0]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        got = tidra.evaluate(frame, k)
    assert [str(w.message) for w in caught] == [
        "2 of 4 rows could not be evaluated (their limits are NaN); the first, row 1: "
        "the initial anchovy TAC divides by Bavg_a, which is 0"]
    assert list(got["error"]) == [None, "the initial anchovy TAC divides by Bavg_a, which is 0", None,
                                  "the initial anchovy TAC divides by Bavg_a, which is 0"]
    for n in tidra.limit_names():
        assert list(np.isnan(got[n])) == [False, True, False, True]


def test_keys_and_the_index_are_carried_through(normal):
    s, k = normal
    frame = pd.DataFrame({n: [v] * 3 for n, v in s.items()}, index=pd.Index([10, 30, 20], name="run"))
    frame.insert(0, "area", ["w", "e", "w"])
    frame["sim"] = [3, 1, 2]
    got = tidra.evaluate(frame, k)
    assert list(got.columns[:2]) == ["area", "sim"]
    assert list(got["area"]) == ["w", "e", "w"] and list(got["sim"]) == [3, 1, 2]
    assert got.index.equals(frame.index)


def test_a_constraint_column_overrides_the_constraints_for_its_row(normal):
    s, k = normal
    frame = pd.DataFrame({n: [v] * 2 for n, v in s.items()})
    frame["beta"] = [k["beta"], 0.2]
    frame["avgw_a[1]"] = [k["avgw_a[1]"], 5.0]
    got = tidra.evaluate(frame, k)
    changed = tidra.evaluate(s, {**k, "beta": 0.2, "avgw_a[1]": 5.0})
    assert [got[n][1] for n in tidra.limit_names()] == [changed[n] for n in tidra.limit_names()]
    assert got["TAC_s"][0] == 224 and got["TAC_s"][1] != 224
    all38 = pd.DataFrame({n: [v] for n, v in {**s, **k}.items()})
    assert tidra.evaluate(all38)["TAC3_a"][0] == 422.5


@pytest.mark.parametrize("change, constraints, error, message", [
    (lambda f: f.drop(columns="Bobs_a"), None, ValueError, "the survey has no column Bobs_a"),
    (lambda f: f.assign(Bobs_s=["1"] * 2), None, TypeError, "column Bobs_s has dtype object, not a numeric one"),
    (lambda f: f.assign(t=[1.5, np.nan]), None, ValueError, "column t, row 1: NaN is not a finite number"),
    (lambda f: f.assign(C_a1=[np.inf, 1]), None, ValueError, "column C_a1, row 0: Inf is not a finite number"),
    (lambda f: f, {"betaa": 0.1}, ValueError, 'constraints: "betaa" is not the name of a constraint'),
    (lambda f: f, {"q": float("nan")}, ValueError, "constraints: q is NaN, not a finite number"),
    (lambda f: f, {"q": "220"}, TypeError, "constraints: q is str, not a number"),
    (lambda f: f.assign(TAC_s=1), None, ValueError, "key column TAC_s has the name of an output column"),
])
def test_bad_input_is_an_error_naming_the_column(normal, change, constraints, error, message):
    s, k = normal
    frame = change(pd.DataFrame({n: [v] * 2 for n, v in s.items()}))
    with pytest.raises(error, match="^" + __import__("re").escape(message)):
        tidra.evaluate(frame, {**k, **(constraints or {})})


def test_missing_constraints_are_named(normal):
    s, k = normal
    with pytest.raises(ValueError, match="neither given nor columns: min_s"):
        tidra.evaluate(s, {n: v for n, v in k.items() if n != "min_s"})
