"""The benchmark's own copies of the rules (bench/python_rules.py), which the
package is timed against, give tidra's limits bit for bit on generated
seasons: neither can drift from the procedure unseen. Nothing is timed."""
import importlib.util
import os
import subprocess
import sys


import tidra
from conftest import TOP, example_file

RULES = os.path.join(TOP, "bench", "python_rules.py")


def rules():
    spec = importlib.util.spec_from_file_location("python_rules", RULES)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_scalar_rules_give_tidras_limits_bit_for_bit():
    r = rules()
    k = tidra.read_constraints(example_file("normal-season", "TIDRA_Constraints.dat"))
    seasons = r.generated_seasons(5000, seed=17)
    got = tidra.tac(seasons, k)
    exceptional = 0
    for i in range(5000):
        want = r.scalar_rules(k, {n: float(v[i]) for n, v in seasons.items()})
        assert [want[n].hex() for n in tidra.limit_names()] == [float(got[n][i]).hex() for n in tidra.limit_names()], i
        exceptional += seasons["Bobs_s"][i] < k["EC_s"] or seasons["Bobs_a"][i] < k["EC_a"]
    assert exceptional > 500  # the exceptional-circumstances branches are among them


def test_the_numpy_rules_give_tidras_limits_bit_for_bit():
    # In a process of its own: numpy's AVX-512 exp must be off before numpy loads.
    code = f"""
import sys
sys.path.insert(0, {os.path.dirname(RULES)!r})
import numpy as np, tidra, python_rules as r
k = tidra.read_constraints({example_file("normal-season", "TIDRA_Constraints.dat")!r})
seasons = r.generated_seasons(200000, seed=23)
got, want = tidra.tac(seasons, k), r.numpy_rules(k, seasons)
print(sum(int((want[n].view(np.uint64) != got[n].view(np.uint64)).sum()) for n in tidra.limit_names()))
"""
    from numpy.core._multiarray_umath import __cpu_features__ as features
    avx512 = [f for f in ("AVX512F", "AVX512CD", "AVX512_SKX", "AVX512_CLX", "AVX512_CNL", "AVX512_ICL")
              if features.get(f)]  # numpy refuses to switch off what the machine lacks
    env = dict(os.environ, NPY_DISABLE_CPU_FEATURES=" ".join(avx512))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == ["0"]
