"""Many seasons on a Dask cluster: each partition of a Dask data frame goes
through tidra.evaluate on a worker, and the limits come back bit for bit as
one evaluate call on one machine gives them.

    /usr/bin/python3 dask_seasons.py [SEASONS] [SCHEDULER]

With no SCHEDULER it starts a LocalCluster of two worker processes; with a
scheduler's address (tcp://host:8786) it runs on that cluster, whose workers
need the tidra package installed as here.
"""
import os
import sys

import numpy as np
import pandas as pd

import tidra

HERE = os.path.dirname(os.path.abspath(__file__))
CONSTRAINTS = os.path.join(HERE, "..", "..", "..", "examples", "normal-season", "TIDRA_Constraints.dat")


def seasons(n, seed=20260101):
    """n seasons of a toy operating model, keyed by simulation and year."""
    rng = np.random.default_rng(seed)
    u = lambda lo, hi: rng.uniform(lo, hi, n)
    return pd.DataFrame({
        "sim": np.arange(n) // 30, "year": np.arange(n) % 30,
        "current_y": np.floor(u(2, 80)), "Bobs_s": u(0, 5000), "Bobs_a": u(0, 5000), "NRecobs_a": u(0, 1000),
        "NRecobs_s": u(0, 1000), "C_a0": u(0, 50), "t": u(0, 3), "TAC_s_lastyear": u(0, 600),
        "TAC_a_lastyear": u(0, 600), "C_a1": u(0, 20), "r_sur": u(0, 0.3), "r_com": u(0, 0.3)})


def evaluate_on(client, frame, constraints, partitions=8):
    """The limits of every row of `frame`, evaluated on the cluster of `client`."""
    import dask.dataframe as dd
    distributed = dd.from_pandas(frame, npartitions=partitions)
    # The shape of the result, for Dask to plan with: tidra.evaluate of no rows.
    meta = tidra.evaluate(frame.iloc[:0], constraints)
    limits = distributed.map_partitions(tidra.evaluate, constraints, meta=meta)
    return client.compute(limits).result()


def main(argv):
    from dask.distributed import Client, LocalCluster
    n = int(argv[1]) if len(argv) > 1 else 1_000_000
    constraints = tidra.read_constraints(CONSTRAINTS)
    frame = seasons(n)
    if len(argv) > 2:
        client, cluster = Client(argv[2]), None
    else:
        cluster = LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None)
        client = Client(cluster)
    try:
        on_cluster = evaluate_on(client, frame, constraints)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    at_once = tidra.evaluate(frame, constraints)
    same = all(on_cluster[c].to_numpy().tobytes() == at_once[c].to_numpy().tobytes() for c in tidra.limit_names())
    same = same and on_cluster["error"].equals(at_once["error"]) and on_cluster.index.equals(at_once.index)
    print(f"{n} seasons on the cluster: {'the same limits' if same else 'DIFFERENT limits'} as one evaluate call")
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
