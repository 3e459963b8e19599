"""Bad input, as a user can give it: each a clear error or a failed row with its reason."""
import math
import os
import re
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest

import tidra
from conftest import TOP, example_file


def frame_of(s, rows=2):
    return pd.DataFrame({n: [v] * rows for n, v in s.items()})


@pytest.mark.parametrize("change, constraints, error, message", [
    (lambda f: f.drop(columns="Bobs_a"), None, ValueError,
     "the survey has no column Bobs_a; it must name all 12 survey inputs"),
    (lambda f: f.assign(Beta=0.2), None, ValueError,
     "the survey has a column Beta, which differs from the input beta only in case; name it beta, or give the key "
     "another name"),
    (lambda f: f.assign(NRecobs_aa=1.0), None, ValueError,
     "the survey has a column NRecobs_aa, which is one character away from the input NRecobs_a; name it NRecobs_a, "
     "or give the key a name further from the inputs' names"),
    (lambda f: f.assign(avgw_a=4.0), None, ValueError, "the survey has a column avgw_a without the index of its element"),
    (lambda f: f.assign(TAC_s=1), None, ValueError,
     "the survey has a column TAC_s, which is a column of the output; rename it"),
    (lambda f: pd.concat([f, f[["t"]]], axis=1), None, ValueError, "the survey names the column t twice (columns 6 and 12)"),
    (lambda f: f.assign(Bobs_s=["1", "2"]), None, TypeError, "column Bobs_s holds str values, not numbers"),
    (lambda f: f.assign(Bobs_s=[[1.0], [2.0]]), None, TypeError, "column Bobs_s holds list values, not numbers"),
    (lambda f: f.assign(Bobs_s=[True, False]), None, TypeError, "column Bobs_s holds truth values (True/False)"),
    (lambda f: f.assign(Bobs_s=[1 + 1j, 2j]), None, TypeError, "column Bobs_s holds complex numbers, not real ones"),
    (lambda f: f.assign(Bobs_s=pd.Categorical([1.0, 2.0])), None, TypeError, "column Bobs_s has dtype category"),
    (lambda f: f.assign(Bobs_s=pd.to_datetime(["2020-01-01"] * 2)), None, TypeError,
     "column Bobs_s has dtype datetime64[ns]"),
    (lambda f: f, {"betaa": 0.1}, ValueError, 'constraints: "betaa" is not the name of a constraint'),
    (lambda f: f, {"Beta": 0.1}, ValueError,
     'constraints: "Beta" is not the name of a constraint (it differs from the input beta only in case)'),
    (lambda f: f, {"avgw_a": 0.1}, ValueError,
     'constraints: "avgw_a" is not the name of a constraint (the constraints are avgw_a[1] (recruits) and avgw_a[2]'),
    (lambda f: f, {"Bobs_a": 0.1}, ValueError,
     'constraints: "Bobs_a" is not the name of a constraint (it is a survey input: give it in the survey)'),
    (lambda f: f, {"q": float("nan")}, ValueError, "constraints: q is NaN, not a finite number"),
    (lambda f: f, {"q": float("inf")}, ValueError, "constraints: q is Inf, not a finite number"),
    (lambda f: f, {"q": "220"}, TypeError, "constraints: q is str, not a number"),
    (lambda f: f, {"q": True}, TypeError, "constraints: q is True, a truth value, not a number"),
])
def test_a_bad_column_or_constraint_is_an_error_naming_it(normal, change, constraints, error, message):
    s, k = normal
    frame = change(frame_of(s))
    with pytest.raises(error, match="^" + re.escape(message)):
        tidra.tac(frame, {**k, **(constraints or {})})


@pytest.mark.parametrize("call, error, message", [
    (lambda s, k: tidra.tac({}), ValueError, "the survey has no columns current_y, Bobs_s"),
    (lambda s, k: tidra.tac(s, k, threads=2 ** 32), ValueError, "threads must be a whole number from 1 to 4096, not 4294967296"),
    (lambda s, k: tidra.tac(s, k, threads=0), ValueError, "threads must be a whole number from 1 to 4096, not 0"),
    (lambda s, k: tidra.tac(s, k, threads=-3), ValueError, "threads must be a whole number from 1 to 4096, not -3"),
    (lambda s, k: tidra.tac(s, k, threads=4097), ValueError, "threads must be a whole number from 1 to 4096, not 4097"),
    (lambda s, k: tidra.tac(s, k, threads=2.0), TypeError, "threads must be a whole number from 1 to 4096, not float"),
    (lambda s, k: tidra.tac(s, k, threads=True), TypeError, "threads must be a whole number from 1 to 4096, not bool"),
    (lambda s, k: tidra.tac(s, k, stages="no"), TypeError, "stages must be True or False, not 'no'"),
    (lambda s, k: tidra.tac(s, k, stages=1), TypeError, "stages must be True or False, not 1"),
    (lambda s, k: tidra.tac(s, k, on_failure="error"), ValueError, 'on_failure must be "warn" or "raise", not \'error\''),
    (lambda s, k: tidra.tac(s, pd.DataFrame([k])), TypeError, "constraints must be one set of named numbers"),
    (lambda s, k: tidra.tac(s, list(k.values())), TypeError, "constraints must be a mapping of constraint name"),
    (lambda s, k: tidra.tac(s, pd.Series(list(k.values()))), TypeError,
     "constraints must be named: 0 is not a constraint's name"),
    (lambda s, k: tidra.tac(s, {n: v for n, v in k.items() if n != "min_s"}), ValueError,
     f"constraints: 1 of the {len(tidra.constraint_names())} constraints are neither given nor columns: min_s"),
    (lambda s, k: tidra.tac(np.ones((3, 12)), k), TypeError, "survey must name its columns"),
    (lambda s, k: tidra.tac([s], k), TypeError, "survey must be a DataFrame, a Series"),
    (lambda s, k: tidra.tac(pd.DataFrame(np.ones((2, 12)))), TypeError,
     "the survey's columns must be named by strings; 0 is a int"),
    (lambda s, k: tidra.tac({**s, "Bobs_a": [1.0, 2.0, 3.0], "t": [1.0, 2.0]}, k), ValueError,
     "the survey's columns do not have the same length (or shapes that broadcast): Bobs_a (3,), t (2,)"),
    # An integer beyond the doubles, in one season, a column, the constraints.
    (lambda s, k: tidra.tac({**s, "Bobs_a": 10 ** 400}, k), ValueError,
     "Bobs_a is an integer too large for a double (401 digits)"),
    (lambda s, k: tidra.explain({**s, "Bobs_a": 10 ** 400}, k), ValueError,
     "Bobs_a is an integer too large for a double (401 digits)"),
    (lambda s, k: tidra.tac({**s, "Bobs_a": [1, 10 ** 400]}, k), ValueError,
     "column Bobs_a holds an integer too large for a double (at position 1)"),
    (lambda s, k: tidra.tac(s, {**k, "beta": -10 ** 400}), ValueError,
     "constraints: beta is an integer too large for a double (401 digits)"),
    # The constraints where tac() and explain() take them: steps, here.
    (lambda s, k: tidra.tac_curve(s, "Bobs_a", 0, 1000, k), TypeError,
     "steps must be a whole number from 1 to 1000000, not the constraints: tac_curve() takes them by name, after "
     "steps (constraints=k)"),
])
def test_a_bad_call_is_a_clear_error(normal, call, error, message):
    s, k = normal
    with pytest.raises(error, match="^" + re.escape(message)):
        call(s, k)


def test_missing_values_of_every_kind_are_failed_rows(normal):
    s, k = normal
    frame = frame_of(s, 4)
    frame["Bobs_a"] = pd.array([2100, None, 2100, 2100], dtype="Float64")
    frame["C_a0"] = pd.array([15, 15, pd.NA, 15], dtype="Int64")
    frame["t"] = np.array([1.5, 1.5, 1.5, None], dtype=object)
    with pytest.warns(tidra.TidraWarning, match=r"^3 of 4 rows"):
        got = tidra.tac(frame, k)
    assert list(got["error"]) == [None, "the input Bobs_a is missing (NaN)", "the input C_a0 is missing (NaN)",
                                  "the input t is missing (NaN)"]
    assert got["TAC3_a"][0] == 422.5
    assert got["Bobs_a"].dtype == "Float64"  # the caller's column, as it was
    # A masked array's masked values are missing, not used.
    masked = np.ma.MaskedArray([2100.0, 99999.0, 2100.0], mask=[False, True, False])
    with pytest.warns(tidra.TidraWarning, match=r"^1 of 3 rows .* row 1: the input Bobs_a is missing"):
        got = tidra.tac({**s, "Bobs_a": masked}, k)
    assert list(np.isnan(got["TAC1_a"])) == [False, True, False]
    # One season with a missing input: NaN limits and the cause.
    with pytest.warns(tidra.TidraWarning, match="the input NRecobs_s is missing"):
        one = tidra.tac({**s, "NRecobs_s": None}, k)
    assert math.isnan(one["TAC_s"]) and one["error"] == "the input NRecobs_s is missing (NaN)"


@pytest.mark.parametrize("layout", ["float32", "strided", "fortran", "read-only", "big-endian", "int"])
def test_numpy_arrays_of_any_layout_give_the_same_limits(normal, layout):
    s, k = normal
    rng = np.random.default_rng(5)
    base = rng.uniform(0, 4000, 24).astype(np.float32).astype(np.float64)  # exact in float32 too
    bobs_a = {"float32": lambda: base.astype(np.float32),
              "strided": lambda: np.repeat(base, 2)[::2],
              "fortran": lambda: np.asfortranarray(base.reshape(4, 6)),
              "read-only": lambda: np.frombuffer(base.tobytes()),
              "big-endian": lambda: base.astype(">f8"),
              "int": lambda: np.round(base).astype(np.int64)}[layout]()
    expected = np.round(base) if layout == "int" else base
    got = tidra.tac({**s, "Bobs_a": bobs_a}, k)
    assert got["TAC3_a"].shape == np.shape(bobs_a)
    want = tidra.tac({**s, "Bobs_a": expected.copy()}, k)["TAC3_a"]
    assert got["TAC3_a"].reshape(-1).tobytes() == want.tobytes()


def test_zero_rows_give_zero_rows(normal):
    s, k = normal
    got = tidra.tac(frame_of(s, 0).assign(sim=[]), k, stages=True)
    assert len(got) == 0 and list(got.columns)[-1] == "error" and "TAC3_a" in got.columns
    assert tidra.tac({n: np.array([]) for n in s}, k)["TAC_s"].shape == (0,)


def test_explain_and_the_curve_take_a_series_or_one_row(normal):
    s, k = normal
    frame = frame_of(s, 3).assign(sim=[1, 2, 3])
    assert tidra.explain(frame.iloc[:1], k).limits == tidra.explain(frame.iloc[0], k).limits
    assert tidra.explain(frame.iloc[:1], k).limits["TAC3_a"] == 422.5
    with pytest.raises(ValueError, match=r"^explain takes one season; the DataFrame has 3 rows"):
        tidra.explain(frame, k)
    with pytest.raises(ValueError, match=r"^the season has a value Beta, which differs from the input beta only in case"):
        tidra.explain({**s, "Beta": 0.1}, k)


@pytest.mark.parametrize("path, message", [
    (b"/no/such\xffdir/TIDRA_Survey.dat", "cannot open the data file /no/such\ufffddir/TIDRA_Survey.dat: No such file or directory"),
    ("/no/such\udcffdir/TIDRA_Survey.dat", "cannot open the data file /no/such\ufffddir/TIDRA_Survey.dat: No such file or directory"),
    ("examples/normal-season/TIDRA_Survey.dat\0.bak", "path 'examples/normal-season/TIDRA_Survey.dat\\x00.bak' holds a NUL"),
])
def test_paths_of_every_kind_are_read_or_refused_clearly(path, message):
    with pytest.raises(ValueError, match="^" + re.escape(message)):
        tidra.read_survey(path)
    with pytest.raises(TypeError, match="path must be a path"):
        tidra.read_survey(3)


def test_a_path_of_bytes_or_with_surrogates_reaches_its_file(tmp_path):
    name = os.fsdecode(b"season-\xff")  # as os.listdir gives a name that is not UTF-8
    d = tmp_path / name
    d.mkdir()
    for f in ("TIDRA_Survey.dat", "TIDRA_Constraints.dat"):
        (d / f).write_bytes(open(example_file("normal-season", f), "rb").read())
    assert tidra.read_survey(os.path.join(str(d), "TIDRA_Survey.dat"))["Bobs_a"] == 2100
    assert tidra.read_survey(os.fsencode(os.path.join(str(d), "TIDRA_Survey.dat")))["Bobs_a"] == 2100
    assert tidra.explain(directory=d).limits["TAC3_a"] == 422.5


def run_python(code):
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=600,
                       cwd=TOP)
    return r


def test_rss_stays_flat_over_a_thousand_calls(normal):
    s, k = normal
    r = run_python(f"""
        import warnings, numpy as np, pandas as pd, tidra
        s, k = {s!r}, {k!r}
        frame = pd.DataFrame([s] * 50).assign(Bavg_a=[0.0, 1800.0] * 25)
        def rss():
            return int(open("/proc/self/statm").read().split()[1]) * 4096
        def calls():
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                for _ in range(1000):
                    tidra.tac(s, k); tidra.tac(frame, k, stages=True); tidra.explain(s, k)
        calls()
        before = rss()
        calls()
        print(rss() - before)
    """)
    assert r.returncode == 0, r.stderr
    assert int(r.stdout) < 4 << 20, r.stdout  # bytes gained by the second thousand


def test_ctrl_c_stops_ten_million_rows_and_leaves_the_interpreter_usable():
    r = run_python("""
        import os, signal, threading, warnings, numpy as np, tidra
        warnings.simplefilter("ignore")
        # Python's own Ctrl-C handler, also where the test runs with SIGINT
        # ignored (a background job), which Python would then leave ignored.
        signal.signal(signal.SIGINT, signal.default_int_handler)
        s = tidra.read_survey("examples/normal-season/TIDRA_Survey.dat")
        k = tidra.read_constraints("examples/normal-season/TIDRA_Constraints.dat")
        n = 10_000_000
        # Every row fails: tens of seconds of work, far more than the wait for the signal.
        columns = {**s, "Bobs_a": np.arange(n, dtype=float), "Bavg_a": 0.0}
        for threads in (1, 4):
            started = threading.Event()
            def interrupt():
                started.wait()
                threading.Event().wait(0.5)
                os.kill(os.getpid(), signal.SIGINT)
            threading.Thread(target=interrupt).start()
            try:
                started.set()
                tidra.tac(columns, k, stages=True, threads=threads)
                print("completed")
            except KeyboardInterrupt as e:
                print("interrupted:", *getattr(e, "__notes__", ["after the call"]))
        print(tidra.tac(s, k)["TAC3_a"])
    """)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    note = "interrupted: tidra stopped evaluating the rows there; the call returns nothing"
    assert lines == [note, note, "422.5"], r.stdout


@pytest.mark.parametrize("form", ["dict", "Series", "DataFrame", "dict of lists", "object Series"])
@pytest.mark.parametrize("added, message", [
    ({"TAC_s": 999.0}, "the survey has a column TAC_s, which is a column of the output; rename it"),
    ({"error": 1.0}, "the survey has a column error, which is a column of the output; rename it"),
    ({"avgw_a[1]": 4.0, "avgw_a.1.": 4.0},
     'the survey names the input avgw_a[1] twice, as "avgw_a[1]" and as "avgw_a.1." (columns 12 and 13)'),
    ({"beta": 0.12, "beta ": 0.2}, 'the survey names the input beta twice, as "beta" and as "beta " (columns 12 and 13)'),
    ({"Bobs_s ": 1.0}, 'the survey names the input Bobs_s twice, as "Bobs_s" and as "Bobs_s " (columns 1 and 12)'),
])
def test_one_season_in_any_form_is_refused_as_a_table_is(normal, form, added, message):
    # The caller's column is never overwritten by a limit, nor one input's
    # value taken over another's: one season gets the DataFrame's refusal.
    s, k = normal
    season = {**s, **added}
    survey = {"dict": season, "Series": pd.Series(season), "DataFrame": pd.DataFrame([season]),
              "dict of lists": {n: [v] for n, v in season.items()},
              "object Series": pd.Series(season, dtype=object)}[form]
    with pytest.raises(ValueError, match="^" + re.escape(message) + "$"):
        tidra.tac(survey, k)


def test_a_constraint_given_under_both_its_spellings_is_refused(normal):
    s, k = normal
    with pytest.raises(ValueError, match="^" + re.escape(
            'constraints: avgw_a[1] is given twice, as "avgw_a[1]" and as "avgw_a.1."') + "$"):
        tidra.tac(s, {**k, "avgw_a.1.": 4.0})
