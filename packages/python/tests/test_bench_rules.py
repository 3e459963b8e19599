"""The benchmark's own copies of the rules (bench/python_rules.py), which the
package is timed against, give tidra's limits bit for bit on generated
seasons, with kit::exp's values in place of the C library's exp: neither can
drift from the procedure unseen. Nothing is timed."""
import importlib.util
import os
import subprocess
import sys

import tidra
from conftest import TOP, example_file, tool

RULES = os.path.join(TOP, "bench", "python_rules.py")


def rules():
    spec = importlib.util.spec_from_file_location("python_rules", RULES)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_scalar_rules_give_tidras_limits_bit_for_bit():
    exp_values = tool("TIDRA_EXP_VALUES")
    r = rules()
    k = tidra.read_constraints(example_file("normal-season", "TIDRA_Constraints.dat"))
    seasons = r.generated_seasons(3000, seed=17)
    got = tidra.tac(seasons, k)
    one = [{n: float(v[i]) for n, v in seasons.items()} for i in range(3000)]
    want = r.kit_exp_of_calls(exp_values, lambda exp: [r.scalar_rules(k, s, exp) for s in one])
    for i, w in enumerate(want):
        assert [w[n].hex() for n in tidra.limit_names()] == [float(got[n][i]).hex() for n in tidra.limit_names()], i
    exceptional = sum(s["Bobs_s"] < k["EC_s"] or s["Bobs_a"] < k["EC_a"] for s in one)
    assert exceptional > 300  # the exceptional-circumstances branches are among them


def test_the_numpy_rules_give_tidras_limits_bit_for_bit():
    exp_values = tool("TIDRA_EXP_VALUES")
    code = f"""
import sys
sys.path.insert(0, {os.path.dirname(RULES)!r})
import numpy as np, tidra, python_rules as r
k = tidra.read_constraints({example_file("normal-season", "TIDRA_Constraints.dat")!r})
seasons = r.generated_seasons(100000, seed=23)
got = tidra.tac(seasons, k)
want = r.numpy_rules(k, seasons, exp=lambda x: r.kit_exp({exp_values!r}, x))
print(sum(int((want[n].view(np.uint64) != got[n].view(np.uint64)).sum()) for n in tidra.limit_names()))
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["0"]
