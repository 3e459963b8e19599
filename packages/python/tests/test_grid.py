import csv
import math
import os
import subprocess
import warnings

import pytest

import tidra

from conftest import EXAMPLES, tool


def curve_grid_csv(tmp_path, args):
    """tidra-curve --by's CSV of the normal season: its header and its rows of text."""
    out = tmp_path / "g.csv"
    r = subprocess.run([tool("TIDRA_CURVE")] + args + ["-d", os.path.join(EXAMPLES, "normal-season"),
                                                        "--csv", str(out), "--svg", str(tmp_path / "g.svg")],
                       capture_output=True, text=True)
    assert r.returncode in (0, 2), r.stderr
    rows = list(csv.reader(open(out, newline="")))
    return rows[0], rows[1:]


@pytest.mark.parametrize("args, call, warning", [
    (["Bobs_a", "--from", "0", "--to", "2500", "--steps", "50", "--by", "NRecobs_a", "--by-from", "0",
      "--by-to", "800", "--by-steps", "40"], ("Bobs_a", 0, 2500, 50, "NRecobs_a", 0, 800, 40), None),
    # A constraint by a survey input, a column of cells that fail (Bavg_a = 0).
    (["Bavg_a", "--from", "-100", "--to", "100", "--steps", "4", "--by", "Bobs_a", "--by-from", "0",
      "--by-to", "2000", "--by-steps", "4"], ("Bavg_a", -100, 100, 4, "Bobs_a", 0, 2000, 4),
     "5 of 25 points could not be evaluated (the first at Bavg_a = 0, Bobs_a = 0: the initial anchovy TAC divides "
     "by Bavg_a, which is 0); their limits are NaN"),
])
def test_the_cells_are_tidra_curve_by_s_in_its_order_bit_for_bit(tmp_path, normal, args, call, warning):
    s, k = normal
    header, rows = curve_grid_csv(tmp_path, args)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        g = tidra.tac_grid(s, *call, k)
    assert [str(w.message) for w in caught] == ([warning] if warning else [])
    assert all(w.category is tidra.TidraWarning for w in caught)
    assert list(g.columns) == header
    assert len(g) == len(rows)
    for i, row in enumerate(rows):
        for name, text in zip(header, row):
            got = g[name].iloc[i]
            if name == "error":
                assert got == (text or None), (i, name)
            elif text == "":
                assert math.isnan(got), (i, name)
            else:
                # The same double: the CSV's shortest digits read back exactly.
                assert float(text).hex() == float(got).hex(), (i, name)
    assert sum(e is not None for e in g["error"]) == (5 if warning else 0)


def test_tac_grid_refuses_what_tidra_curve_by_refuses_in_its_arguments_names(normal):
    s, k = normal
    cases = [
        ((s, "Bobs_a", 0, 1, 4, "Bobs_a", 0, 2, 4, k), ValueError, "by must name another input than Bobs_a"),
        ((s, "current_y", 0, 1, 4, "Bobs_a", 0, 2, 4, k), ValueError, "current_y is the year"),
        ((s, "Bobs_a", 0, 1, 4, "Bobsa", 0, 2, 4, k), ValueError, "\"Bobsa\" is not an input of the procedure"),
        ((s, "Bobs_a", 0, 1, 4.5, "NRecobs_a", 0, 2, 4, k), TypeError, "steps must be a whole number, not float"),
        ((s, "Bobs_a", 0, 1, 4, "NRecobs_a", 0, 2, 0, k), ValueError, "by_steps must be a whole number from 1 to 100000"),
        ((s, "Bobs_a", 0, 1, 4, "NRecobs_a", 2, 0, 4, k), ValueError, "by_from must be below by_to"),
        ((s, "Bobs_a", 1, 0, 4, "NRecobs_a", 0, 2, 4, k), ValueError, "from must be below to"),
        ((s, "Bobs_a", 0, 1, 4, "NRecobs_a", 0, math.inf, 4, k), ValueError, "by_from and by_to must be finite numbers"),
        ((s, "Bobs_a", 0, 5e-324, 4, "NRecobs_a", 0, 2, 4, k), ValueError,
         "from 0 to 4.94066e-324 the 5 points of 4 steps cannot all be told apart as doubles; take fewer steps or a "
         "wider span"),
        ((s, "Bobs_a", 0, 1, 1000, "NRecobs_a", 0, 2, 400, k), ValueError,
         "a grid of 1001 by 401 points is too large; at most 250000 points"),
        ((s, "Bobs_a", 0, 1, 4, "NRecobs_a"), TypeError, "by needs by_from and by_to"),
        ((s, "Bobs_a", 0, 1, 4), TypeError, "by must name the second input to sweep"),
        ((s, "Bobs_a", 0, 1, 4, "NRecobs_a", 0, 2, k), TypeError,
         "by_steps must be a whole number from 1 to 100000, not the constraints: tac_grid() takes them by name, after "
         "by_steps (constraints=k)"),
    ]
    for args, kind, message in cases:
        with pytest.raises(kind) as e:
            tidra.tac_grid(*args)
        assert str(e.value).startswith(message), str(e.value)
    with pytest.raises(ValueError, match="threads must be a whole number from 1 to 4096"):
        tidra.tac_grid(s, "Bobs_a", 0, 1, 4, "NRecobs_a", 0, 2, 4, k, threads=0)
