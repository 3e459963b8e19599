import json
import os
import subprocess

import pytest

import tidra
from conftest import example_file, tool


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
    with pytest.warns(tidra.TidraWarning, match=r"trailing\.dat line 17: input 8 of 26 \(maxred_a\): .*reads as 0\.25"):
        assert tidra.read_constraints(tmp_path / "trailing.dat")["maxred_a"] == 0.25
    comma = list(lines)
    comma[numbers[7]] = comma[numbers[7]].replace("0.25", "0,25")
    (tmp_path / "comma.dat").write_text("\n".join(comma) + "\n")
    with pytest.raises(ValueError, match=r"comma\.dat line 17: cannot read input 8 of 26 \(maxred_a\): .*decimal comma"):
        tidra.read_constraints(tmp_path / "comma.dat")
    (tmp_path / "short.dat").write_text("\n".join(lines[:numbers[2]]) + "\n")
    with pytest.raises(ValueError, match=r"short\.dat line 6: cannot read input 3 of 26 \(min_a\): the file ends before it"):
        tidra.read_constraints(tmp_path / "short.dat")
    with pytest.raises(ValueError, match="Error trying to open data input file"):
        tidra.read_survey(tmp_path / "missing.dat")


def test_explain_of_a_directory_is_tidra_explains_json_document():
    explain = tool("TIDRA_EXPLAIN")
    directory = os.path.join(os.path.dirname(example_file("normal-season", "x")))
    r = subprocess.run([explain, "--json", directory], capture_output=True, text=True, check=True)
    assert tidra.explain(directory=directory) == json.loads(r.stdout)


def test_explain_of_a_season_gives_the_stages_and_the_limits(normal):
    s, k = normal
    doc = tidra.explain(s, k)
    assert doc["explained"] is True
    assert doc["tac_out"] == {n: v for n, v in tidra.evaluate(s, k).items() if n != "error"}
    initial = next(l for l in doc["limits"] if l["name"] == "TAC1_a")
    assert initial["decided_by"] == "the maximum reduction" and initial["value"] == 262.5
    assert [i["name"] for i in doc["inputs"]] == tidra.constraint_names() + tidra.survey_names()
    failed = tidra.explain({**s, "Bavg_a": 0.0}, k)
    assert failed["explained"] is False and failed["error"]["subject"] == "Bavg_a"
