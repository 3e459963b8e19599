import json
import math
import os
import subprocess
import warnings

import pytest

import tidra
from conftest import example_file, tool

# The count of the constraints in the readers' messages: the package's own.
N = len(tidra.constraint_names())


def test_the_readers_give_the_inputs_in_file_order(normal):
    s, k = normal
    assert list(s) == tidra.survey_names() and list(k) == tidra.constraint_names()
    assert list(s.values()) == [26, 1500, 2100, 320, 20, 15, 1.5, 280, 400, 5, 0.12, 0.18]
    assert (k["beta"], k["avgw_a[1]"], k["avgw_a[2]"]) == (0.12, 4, 12)


def test_the_readers_give_tidras_errors_and_warnings(tmp_path):
    lines = open(example_file("normal-season", "TIDRA_Constraints.dat")).read().splitlines()
    numbers = [i for i, line in enumerate(lines) if line and not line.startswith("#")]
    trailing = list(lines)
    trailing[numbers[7]] = trailing[numbers[7]].replace("0.25", "0.25t")
    (tmp_path / "trailing.dat").write_text("\n".join(trailing) + "\n")
    with pytest.warns(tidra.TidraWarning, match=rf"^\S*trailing\.dat line 17: input 8 of {N} \(maxred_a\): .*reads as 0\.25"):
        assert tidra.read_constraints(tmp_path / "trailing.dat")["maxred_a"] == 0.25
    comma = list(lines)
    comma[numbers[7]] = comma[numbers[7]].replace("0.25", "0,25")
    (tmp_path / "comma.dat").write_text("\n".join(comma) + "\n")
    with pytest.raises(ValueError, match=rf"^\S*comma\.dat line 17: cannot read input 8 of {N} \(maxred_a\): .*decimal comma"):
        tidra.read_constraints(tmp_path / "comma.dat")
    (tmp_path / "short.dat").write_text("\n".join(lines[:numbers[2]]) + "\n")
    with pytest.raises(ValueError, match=rf"short\.dat line 6: cannot read input 3 of {N} \(min_a\): the file ends before it"):
        tidra.read_constraints(tmp_path / "short.dat")
    with pytest.raises(ValueError, match=r"^cannot open the data file \S*missing\.dat: No such file or directory$"):
        tidra.read_survey(tmp_path / "missing.dat")


def test_explain_of_a_directory_holds_tidra_explains_json_document(capfd):
    explain = tool("TIDRA_EXPLAIN")
    directory = os.path.dirname(example_file("normal-season", "x"))
    r = subprocess.run([explain, "--json", directory], capture_output=True, text=True, check=True)
    e = tidra.explain(directory=directory)
    assert e.document == json.loads(r.stdout)
    assert e.limits == e.document["tac_out"]


def test_a_directorys_warnings_are_warned_and_kept_and_nothing_reaches_the_error_stream(tmp_path, capfd):
    for f in ("TIDRA_Survey.dat", "TIDRA_Constraints.dat"):
        text = open(example_file("normal-season", f)).read()
        (tmp_path / f).write_text(text.replace("0.25", "0.25t") if f.startswith("TIDRA_C") else text)
    reader = (f'TIDRA_Constraints.dat line 17: input 8 of {N} (maxred_a): the field "0.25t" reads as 0.25; the '
              'characters "t" after the number are ignored')
    # A TidraWarning each, as R warns them and as read_constraints warns them.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        e = tidra.explain(directory=tmp_path)
    assert [(w.category, str(w.message), w.filename) for w in caught] == [(tidra.TidraWarning, reader, __file__)]
    assert capfd.readouterr().err == ""
    assert e.ok and e.warnings == [reader]
    assert "warning: TIDRA_Constraints.dat line 17" in repr(e)
    with pytest.warns(tidra.TidraWarning, match="^the season could not be explained: the working directory .*nowhere "
                                                "does not exist$"):
        missing = tidra.explain(directory=tmp_path / "nowhere")
    assert not missing.ok and missing.document["explained"] is False
    with pytest.raises(ValueError, match="^the working directory .*nowhere does not exist$"):
        tidra.explain(directory=tmp_path / "nowhere", on_failure="raise")


def test_explain_of_a_season_gives_the_stages_and_the_limits(normal):
    s, k = normal
    e = tidra.explain(s, k)
    assert e.ok and e.error is None
    assert e.limits == {n: v for n, v in tidra.tac(s, k).items() if n in tidra.limit_names()}
    assert list(e.limits) == tidra.limit_names()
    frame = e.to_frame()
    assert list(frame.columns) == ["limit", "label", "stage", "value", "applies", "why", "decides"]
    # One deciding stage per limit, from the rules' record.
    assert frame.groupby("limit")["decides"].sum().to_dict() == {n: 1 for n in tidra.limit_names()}
    decided = frame[frame["decides"]].set_index("limit")["stage"]
    assert decided["TAC1_a"] == "maximum reduction" and decided["TAB2"] == "formula value"
    assert e.season == {"y": 26, "gamma": e.document["season_values"]["gamma"], "r_y": 0.15, "Delta": 100.0,
                        "EC_a + Delta": 400.0}
    sides = {(b["biomass"], b["threshold"]): b["side"] for b in e.biomass}
    assert sides[("Bobs_a", "EC_a")] == "above" and sides[("Bobs_s", "Bstar")] == "above"
    assert e.flags == {n: False for n in ["EC_sardine", "EC_anchovy_initial", "EC_anchovy_revised", "EC_anchovy_final"]}
    assert [i["name"] for i in e.document["inputs"]] == tidra.constraint_names() + tidra.survey_names()
    assert repr(e).splitlines()[2] == "  Initial anchovy TAC                 262.5  decided by the maximum reduction"
    # The season's own values, as R's print shows them.
    assert repr(e).splitlines()[10] == (f"  y 26, gamma {e.season['gamma']:.6g}, r_y 0.15, Delta 100, "
                                        "EC_a + Delta 400")
    # Its summary: the reason of each deciding stage, and the biomasses against their thresholds.
    summary = e.summary()
    assert sorted(d["limit"] for d in summary.deciding) == sorted(tidra.limit_names())
    assert summary.deciding[1] == {k: v for k, v in frame[frame["decides"]].iloc[1].items() if k not in
                                   ("applies", "decides")}
    lines = str(summary).splitlines()
    assert lines[0] == "Sardine TAC (TAC_s) = 224: maximum reduction"
    assert all(len(line) <= 76 for line in summary.lines(76)) and "The biomasses against their thresholds:" in lines
    assert "  Bobs_a 2100 is above EC_a 300" in lines


def test_explain_and_the_curve_take_a_row_of_tacs_result(normal):
    # Keys, per-row constraints (beta, TAB_ads), and the result's limits,
    # stage values, flags and error beside them (TAB_add one character from
    # TAB_ads): the row is the season tidra-batch evaluates too.
    import pandas as pd
    from conftest import run_batch
    s, k = normal
    seasons = pd.DataFrame({"sim": [1, 2, 3], **{n: [v] * 3 for n, v in s.items()}, "beta": [0.1, 0.2, 0.3],
                            "TAB_ads": [1.0, 2.0, 3.0]})
    r = tidra.tac(seasons, k, stages=True)
    _, batch = run_batch(seasons, example_file("normal-season", "TIDRA_Constraints.dat"))
    for i in range(3):
        for row in (r.iloc[i], r.iloc[[i]], r.iloc[i].to_dict()):
            e = tidra.explain(row, k)
            assert e.ok and e.limits == {n: r[n].iloc[i] for n in tidra.limit_names()}
        assert e.limits == {n: float(batch[i][n]) for n in tidra.limit_names()}
    # The row's own beta: not the season of the constraints given for the call.
    assert e.limits["TAC_s"] == 450 and tidra.explain(r.iloc[2][tidra.survey_names()], k).limits["TAC_s"] == 224
    curve = tidra.tac_curve(r.iloc[2], "Bobs_a", 0, 1000, 10, k)
    assert curve.loc[curve["Bobs_a"] == 500, "TAB_add"].tolist() == [3.0]
    # A key surely meant as an input is still refused, in the words of R's explain.
    with pytest.raises(ValueError, match="^the season has a value Bobs_aa, which is one character away from the "
                                         "input Bobs_a; name it Bobs_a, or give the key a name further from the "
                                         "inputs' names$"):
        tidra.explain(r.iloc[0].to_dict() | {"Bobs_aa": 1.0}, k)


def test_a_season_that_cannot_be_explained_is_a_failed_explanation(normal):
    s, k = normal
    with pytest.warns(tidra.TidraWarning, match="^the season could not be explained: the initial anchovy TAC divides"):
        failed = tidra.explain({**s, "Bavg_a": 0.0}, k)
    assert not failed.ok and failed.stages == [] and math.isnan(failed.limits["TAC_s"])
    assert failed.error == "the initial anchovy TAC divides by Bavg_a, which is 0"
    assert failed.document["error"]["subject"] == "Bavg_a"
    assert repr(failed) == ("<tidra.Explanation: the season could not be evaluated: the initial anchovy TAC divides by "
                            "Bavg_a, which is 0>")
    with pytest.raises(ValueError, match="^the input Bobs_a is missing \\(NaN\\)$"):
        tidra.explain({**s, "Bobs_a": float("nan")}, k, on_failure="raise")


def test_the_version_is_the_programs():
    batch = tool("TIDRA_BATCH")
    program = subprocess.run([batch, "--version"], capture_output=True, text=True, check=True).stdout.split()
    import importlib.metadata
    assert program == ["tidra-batch", tidra.__version__]
    assert importlib.metadata.version("tidra") == tidra.__version__
