import os
import subprocess
import sys

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "examples", "dask_seasons.py")


def test_a_million_seasons_on_a_two_worker_local_cluster_equal_one_evaluate_call():
    r = subprocess.run([sys.executable, EXAMPLE, "1000000"], capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, r.stdout + r.stderr
    assert r.stdout.splitlines()[-1] == "1000000 seasons on the cluster: the same limits as one evaluate call"
