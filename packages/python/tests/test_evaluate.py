import math
import re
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
    for limits in (tidra.tac(s, k), tidra.tac(pd.Series(s), pd.Series(k)), tidra.evaluate({**s, **k})):
        assert tac_out(limits) == [f"{label}: {v}" for label, v in zip(TAC_OUT_LABELS, expected)]
        assert limits["error"] is None
        # The season's own values come back before the limits, in their place.
        assert list(limits)[:12] == tidra.survey_names()


@pytest.mark.parametrize("example", ["normal-season", "low-biomass-season"])
def test_generated_seasons_give_tidra_batchs_limits_and_stages_bit_for_bit(example):
    frame = random_seasons(3000, 7)
    frame.insert(0, "i", np.arange(len(frame)))
    frame.loc[[5, 2000], "current_y"] = 0.5  # this year and last share an index: the row fails
    frame.loc[77, "Bobs_a"] = np.nan  # a missed survey: the row fails
    constraints_file = example_file(example, "TIDRA_Constraints.dat")
    header, rows = run_batch(frame.drop(index=77), constraints_file, stages=True)
    with pytest.warns(tidra.TidraWarning, match=r"^3 of 3000 rows could not be evaluated"):
        got = tidra.tac(frame, tidra.read_constraints(constraints_file), stages=True)
    # Every column given, then the batch's value columns.
    assert list(got.columns) == list(frame.columns) + header[1:]
    assert got.loc[77, "error"] == "the input Bobs_a is missing (NaN)"
    assert got["y"].dtype == "Int64" and got["EC_sardine"].dtype == "boolean"
    got = got.drop(index=77).reset_index(drop=True)
    for i, row in enumerate(rows):
        if row["error"]:
            assert row["error"] == f"row {i + 1}: {got['error'][i]}"
            assert all(pd.isna(got[n][i]) for n in header[1:-1])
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
        runs = [tidra.tac(frame, k, stages=True, threads=t) for t in (1, 2, 7, 4096)]
    for other in runs[1:]:
        pd.testing.assert_frame_equal(other, runs[0])
        for n in tidra.limit_names():
            assert other[n].to_numpy().tobytes() == runs[0][n].to_numpy().tobytes()
    assert runs[0]["error"].notna().sum() == len(range(3, 20000, 997))


def test_rows_that_fail_have_nan_limits_their_cause_and_one_warning(normal):
    s, k = normal
    frame = pd.DataFrame({n: [v] * 5 for n, v in s.items()}, index=list("abcde"))
    frame["Bavg_a"] = [1800, 0, 1800, 0, 1800]
    frame.loc["e", "C_a1"] = np.inf
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        got = tidra.tac(frame, k)
    divides = "the initial anchovy TAC divides by Bavg_a, which is 0"
    assert [str(w.message) for w in caught] == [
        f"3 of 5 rows could not be evaluated (their limits are NaN); the first, row b: {divides}"]
    assert caught[0].filename == __file__  # shown at the caller's line
    assert list(got["error"]) == [None, divides, None, divides, "the input C_a1 is not a finite number (inf)"]
    for n in tidra.limit_names():
        assert list(np.isnan(got[n])) == [False, True, False, True, True]
    # The strict mode stops at the first, by its index label.
    with pytest.raises(ValueError, match=f"^row b: {divides}$"):
        tidra.tac(frame, k, on_failure="raise")
    # Rows that share a label are named by their position too: one row.
    shared = frame.set_axis([5, 5, 5, 6, 7])
    with pytest.warns(tidra.TidraWarning, match=re.escape(f"the first, row 1 (index label 5): {divides}")):
        tidra.tac(shared, k)
    with pytest.raises(ValueError, match=f"^row 1 \\(index label 5\\): {divides}$"):
        tidra.tac(shared, k, on_failure="raise")
    with pytest.raises(ValueError, match=f"^row 0: {divides}$"):
        tidra.tac({**s, "Bavg_a": 0.0}, k, on_failure="raise")


def test_a_limit_that_is_not_a_finite_number_is_named_in_a_sentence(normal):
    # Bycatch ratios so large that the revised sardine TAB overflows (inf),
    # or is inf times 0 (NaN), where tidra-batch fails the same rows.
    s, k = normal
    frame = pd.DataFrame({n: [v] * 3 for n, v in s.items()}).assign(
        r_com=[0.15, 1e308, 1e308], r_sur=[0.15, 0.15, 1e308], maxinc1_a=0.0)
    k = {n: v for n, v in k.items() if n != "maxinc1_a"}
    with pytest.warns(tidra.TidraWarning, match=r"row 1: the revised sardine TAB \(TAB2\) is not a finite number "
                                                r"\(inf\)$"):
        got = tidra.tac(frame, k)
    causes = ["the revised sardine TAB (TAB2) is not a finite number (inf)",
              "the revised sardine TAB (TAB2) is not a finite number (NaN)"]
    assert list(got["error"]) == [None] + causes
    _, batch = run_batch(frame, example_file("normal-season", "TIDRA_Constraints.dat"))
    assert [row["error"] != "" for row in batch] == [False, True, True]
    assert float(batch[0]["TAB2"]) == got["TAB2"][0]
    # The same words for one season, in its explanation and in a curve's points.
    one = frame.iloc[2].to_dict()
    with pytest.warns(tidra.TidraWarning):
        assert tidra.tac(one, k)["error"] == causes[1]
        assert tidra.explain(one, k).error == causes[1]
    curve = tidra.tac_curve(one, "r_com", 0, 1e308, 1, k)
    assert curve.loc[curve["r_com"] == 1e308, "error"].tolist() == [causes[1]]


def test_a_directorys_limit_that_is_not_a_finite_number_is_named_in_pythons_words(tmp_path):
    for f in ("TIDRA_Survey.dat", "TIDRA_Constraints.dat"):
        text = open(example_file("normal-season", f)).read()
        (tmp_path / f).write_text(text.replace("\n0.18", "\n1e308") if f == "TIDRA_Survey.dat" else text)
    with pytest.warns(tidra.TidraWarning):
        e = tidra.explain(directory=tmp_path)
    assert e.error == "the revised sardine TAB (TAB2) is not a finite number (inf)"


def test_every_column_comes_back_in_its_place_with_the_index(normal):
    s, k = normal
    frame = pd.DataFrame({n: [v] * 3 for n, v in s.items()}, index=pd.Index([10, 30, 20], name="run"))
    frame.insert(0, "area", pd.Categorical(["w", "e", "w"]))
    frame.insert(5, "beta", [0.12, 0.2, 0.12])
    frame["sim"] = pd.array([3, None, 2], dtype="Int64")
    got = tidra.tac(frame, k)
    assert list(got.columns) == list(frame.columns) + tidra.limit_names() + ["error"]
    assert got.index.equals(frame.index)
    for n in frame.columns:
        pd.testing.assert_series_equal(got[n], frame[n])
    # The sweep keeps its own parameter: beta 0.2 changes the sardine TAC of its row only.
    assert got["TAC_s"].tolist()[0::2] == [224, 224] and got["TAC_s"].iloc[1] != 224
    assert got["TAC_s"].iloc[1] == tidra.tac(s, {**k, "beta": 0.2})["TAC_s"]
    # All 38 inputs as columns need no constraints.
    all38 = pd.DataFrame({n: [v] for n, v in {**s, **k}.items()})
    assert tidra.tac(all38)["TAC3_a"][0] == 422.5


def test_scalars_are_broadcast_against_arrays_of_any_shape(normal):
    s, k = normal
    bobs_a = np.linspace(100, 2500, 12).reshape(3, 4)
    got = tidra.tac({**s, "Bobs_a": bobs_a, "C_a0": 15.0, "sim": np.arange(3)}, k)
    assert list(got) == tidra.survey_names() + ["sim"] + tidra.limit_names() + ["error"]
    assert got["TAC3_a"].shape == (3, 4) and got["error"].shape == (3, 4)
    assert got["Bobs_a"] is bobs_a  # the caller's own array
    for i, j in [(0, 0), (1, 2), (2, 3)]:
        assert got["TAC3_a"][i, j] == tidra.tac({**s, "Bobs_a": float(bobs_a[i, j])}, k)["TAC3_a"]
    # A failed row of a 2-D array is named by its position.
    bobs_a[1, 2] = np.nan
    with pytest.warns(tidra.TidraWarning, match=re.escape("the first, row (1, 2): the input Bobs_a is missing")):
        tidra.tac({**s, "Bobs_a": bobs_a}, k)
    # Lists of one length are columns; a mapping of arrays gives a dict of arrays.
    columns = {n: [v] * 4 for n, v in s.items()}
    got = tidra.tac(columns, k)
    assert isinstance(got, dict) and got["TAC_s"].dtype == np.float64 and list(got["TAC3_a"]) == [422.5] * 4


def test_an_xarray_dataset_keeps_its_dimensions_and_coordinates(normal):
    xr = pytest.importorskip("xarray")
    s, k = normal
    sims, years = np.arange(4), np.arange(2030, 2036)
    rng = np.random.default_rng(3)
    ds = xr.Dataset({n: v for n, v in s.items()}, coords={"sim": sims, "year": years})
    ds["Bobs_a"] = (("sim", "year"), rng.uniform(0, 4000, (4, 6)))
    ds["NRecobs_a"] = (("year",), rng.uniform(0, 800, 6))
    ds["Bobs_a"][2, 3] = np.nan
    with pytest.warns(tidra.TidraWarning, match="the first, row sim=2, year=2033: the input Bobs_a is missing"):
        got = tidra.tac(ds, k, stages=True)
    assert isinstance(got, xr.Dataset)
    assert got["TAC3_a"].dims == ("sim", "year")
    assert list(got["sim"].values) == list(sims) and list(got["year"].values) == list(years)
    assert list(got.data_vars)[:12] == tidra.survey_names()
    expected = tidra.tac({**s, "Bobs_a": float(ds["Bobs_a"][1, 4]), "NRecobs_a": float(ds["NRecobs_a"][4])}, k)
    assert float(got["TAC3_a"].sel(sim=1, year=2034)) == expected["TAC3_a"]
    assert got["error"].sel(sim=2, year=2033).item() == "the input Bobs_a is missing (NaN)"
    assert math.isnan(got["y"].sel(sim=2, year=2033).item()) and got["y"].sel(sim=0, year=2030).item() == 26
    assert got["EC_sardine"].sel(sim=2, year=2033).item() is None


def test_stages_of_one_season_are_python_values(normal):
    s, k = normal
    got = tidra.tac(s, k, stages=True)
    assert got["y"] == 26 and type(got["y"]) is int
    assert got["EC_sardine"] is False and got["B1"] == 900
    with pytest.warns(tidra.TidraWarning, match="the season could not be evaluated"):
        failed = tidra.tac({**s, "Bavg_a": 0.0}, k, stages=True)
    assert failed["y"] is None and failed["EC_sardine"] is None and math.isnan(failed["B1"])


def test_a_csv_with_blanks_after_a_name_or_rs_spellings_gives_tidra_batchs_limits(normal, tmp_path):
    # A spreadsheet leaves "beta " in the header and R writes avgw_a[1] as
    # avgw_a.1.: pandas keeps both as they are, and tidra-batch reads both as the
    # constraints; so does tac, keeping the caller's names for the columns.
    s, k = normal
    path = tmp_path / "seasons.csv"
    frame = pd.DataFrame({n: [v] * 2 for n, v in s.items()}).assign(Bobs_a=800.0, maxinc2_a=1000.0)
    frame["beta "] = [0.12, 0.2]
    frame["avgw_a.1."] = [4.0, 6.0]  # the final anchovy TAC then depends on avgw_a[1]
    frame.to_csv(path, index=False, float_format="%.17g")
    read = pd.read_csv(path)
    assert list(read.columns) == list(frame.columns)
    got = tidra.tac(read, k)
    assert list(got.columns) == list(frame.columns) + tidra.limit_names() + ["error"]
    assert got["beta "].tolist() == [0.12, 0.2] and got["avgw_a.1."].tolist() == [4.0, 6.0]
    header, rows = run_batch(read, example_file("normal-season", "TIDRA_Constraints.dat"))
    for n in tidra.limit_names():
        assert got[n].tolist() == [float(r[n]) for r in rows], n
    assert got["TAC_s"].tolist() == [224, 300] and got["TAC3_a"][0] != got["TAC3_a"][1]
    assert got["error"].tolist() == [None, None]
    # The same season in every other form, and as explain and tac_curve take it.
    season = read.iloc[1].to_dict()
    expected = got.iloc[1][tidra.limit_names()].tolist()
    for form in (season, pd.Series(season), pd.DataFrame([season]), {n: [v] for n, v in season.items()}):
        out = tidra.tac(form, k)
        assert [np.ravel(out[n])[0] for n in tidra.limit_names()] == expected, type(form)
    assert list(tidra.tac(season, k))[:len(season)] == list(season)
    assert list(tidra.explain(season, k).limits.values()) == expected
    assert tidra.tac_curve(season, "Bobs_a", 800, 801, 1, k)[tidra.limit_names()].iloc[0].tolist() == expected
    assert tidra.tac(s, {**{n: v for n, v in k.items() if n != "avgw_a[1]"}, "avgw_a.1.": 4.0}) == tidra.tac(s, k)


def test_a_dataset_of_dask_arrays_gives_a_lazy_dataset_evaluated_chunk_by_chunk(normal):
    xr = pytest.importorskip("xarray")
    da = pytest.importorskip("dask.array")
    s, k = normal
    sims, years = np.arange(6), np.arange(2030, 2038)
    rng = np.random.default_rng(7)
    eager = xr.Dataset({n: v for n, v in s.items()}, coords={"sim": sims, "year": years})
    eager["Bobs_a"] = (("sim", "year"), rng.uniform(0, 4000, (6, 8)))
    eager["NRecobs_a"] = (("year",), rng.uniform(0, 800, 8))
    eager["Bobs_a"][4, 5] = np.nan
    eager["stock"] = (("sim",), np.array(list("abcdef"), dtype=object))
    lazy = eager.copy()
    lazy["Bobs_a"] = (("sim", "year"), da.from_array(eager["Bobs_a"].values, chunks=(2, 3)))
    lazy["NRecobs_a"] = (("year",), da.from_array(eager["NRecobs_a"].values, chunks=3))
    with pytest.warns(tidra.TidraWarning, match="the first, row sim=4, year=2035: the input Bobs_a is missing"):
        expected = tidra.tac(eager, k, stages=True)
    got = tidra.tac(lazy, k, stages=True)  # nothing evaluated yet, so no warning
    names = list(tidra.LIMIT_NAMES) + list(tidra.STAGE_NAMES) + list(tidra.FLAG_NAMES) + ["error"]
    assert all(got[n].chunks is not None for n in names)
    assert list(got.data_vars) == list(expected.data_vars) and got["TAC3_a"].dims == ("sim", "year")
    assert got["TAC3_a"].data.numblocks == (3, 3)
    with pytest.warns(tidra.TidraWarning) as caught:
        computed = got.compute()
    # One warning, from the one chunk that holds the season that failed.
    assert [str(w.message) for w in caught] == [
        "1 of the 6 rows of a chunk could not be evaluated (their limits are NaN); the first, row sim=4, "
        "year=2035: the input Bobs_a is missing (NaN)"]
    for n in names:
        a, b = computed[n].values, expected[n].values
        if a.dtype == np.float64:
            assert a.tobytes() == b.tobytes(), n  # bit for bit, NaN where a season failed
        else:
            assert a.tolist() == b.tolist(), n
    assert computed["stock"].values.tolist() == list("abcdef")
    with pytest.raises(ValueError, match="^row sim=4, year=2035: the input Bobs_a is missing"):
        tidra.tac(lazy, k, on_failure="raise").compute()
    with pytest.raises(TypeError, match="column Bobs_a holds text, not numbers"):
        tidra.tac(lazy.assign(Bobs_a=(("sim",), da.from_array(np.array(list("abcdef")), chunks=2))), k)
