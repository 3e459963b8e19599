import csv as csv_module
import io
import os
import subprocess

import numpy as np
import pandas as pd
import pytest

import tidra

TOP = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
EXAMPLES = os.path.join(TOP, "examples")


def example_file(example, name):
    return os.path.join(EXAMPLES, example, name)


@pytest.fixture
def normal():
    return (tidra.read_survey(example_file("normal-season", "TIDRA_Survey.dat")),
            tidra.read_constraints(example_file("normal-season", "TIDRA_Constraints.dat")))


def random_seasons(n, seed):
    """Seasons inside the procedure's domain, as the batch tool's tests draw them."""
    rng = np.random.default_rng(seed)
    u = lambda lo, hi: rng.uniform(lo, hi, n)
    return pd.DataFrame({
        "current_y": np.floor(u(2, 80)), "Bobs_s": u(0, 5000), "Bobs_a": u(0, 5000), "NRecobs_a": u(0, 1000),
        "NRecobs_s": u(0, 1000), "C_a0": u(0, 50), "t": u(0, 3), "TAC_s_lastyear": u(0, 600),
        "TAC_a_lastyear": u(0, 600), "C_a1": u(0, 20), "r_sur": u(0, 0.3), "r_com": u(0, 0.3)})


def tool(variable):
    """A tool of a tidra build, named by an environment variable (tools/run-tests sets them)."""
    path = os.environ.get(variable, "")
    if not path or not os.path.isfile(path):
        pytest.skip(f"{variable} does not name a tidra tool")
    return path


def run_batch(frame, constraints_file, stages=False):
    """tidra-batch on the rows of `frame`, numbers out with 17 significant digits (exact both ways)."""
    csv = frame.to_csv(index=False, float_format="%.17g")
    args = [tool("TIDRA_BATCH"), constraints_file, "-", "--format", "digits17", "--threads", "1"]
    r = subprocess.run(args + (["--stages"] if stages else []), input=csv, capture_output=True, text=True)
    assert r.returncode in (0, 2), r.stderr
    lines = list(csv_module.reader(io.StringIO(r.stdout)))
    return lines[0], [dict(zip(lines[0], cells)) for cells in lines[1:]]
