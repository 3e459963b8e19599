"""The bookkeeping of a management strategy evaluation around :func:`tidra.tac`.

:func:`tac_step` evaluates this year's seasons from the operating model's
observations and last year's result, carrying last year's limits into the
inputs that hold them; :func:`performance` sums a study's results up per
group and overall. The R package offers the same two functions, with the
same numbers (``docs/packages-api.md``).
"""
from __future__ import annotations

import math
from collections import Counter
from typing import Any, Dict, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np

from . import (CONSTRAINT_NAMES, FLAG_NAMES, LIMIT_NAMES, STAGE_NAMES, SURVEY_NAMES, TidraWarning, __version__,
               _pandas, _warn, explain, tac)

__all__ = ["tac_step", "performance"]

# The anchovy limits that may stand for last year's anchovy TAC.
_ANCHOVY_LIMITS = ("TAC1_a", "TAC2_a", "TAC3_a")
# Columns a result of tac() holds besides its keys.
_NOT_KEYS = frozenset(SURVEY_NAMES + CONSTRAINT_NAMES + LIMIT_NAMES + STAGE_NAMES + FLAG_NAMES +
                      ("error", "avgw_a.1.", "avgw_a.2."))
# The constraints whose deciding a limit's shares count, by the stage that
# records them in the rules' own record (explain()'s stages).
_DECIDING = (("lower bound", "share_lower_bound"), ("upper bound", "share_upper_bound"),
             ("maximum reduction", "share_maximum_reduction"), ("maximum increase", "share_maximum_increase"))
_SHARES = {"TAC_s": ("lower bound", "upper bound", "maximum reduction"),
           "TAC1_a": ("lower bound", "upper bound", "maximum reduction"),
           "TAC2_a": ("lower bound", "upper bound", "maximum reduction", "maximum increase"),
           "TAC3_a": ("lower bound", "upper bound", "maximum increase")}
_R_SPELLING = {"avgw_a.1.": "avgw_a[1]", "avgw_a.2.": "avgw_a[2]"}  # as read.csv() repairs the names
_QUANTILES = (("q05", 0.05), ("q95", 0.95))


def _frame(value: Any, what: str):
    pd = _pandas()
    if pd is None:
        raise ImportError("tac_step() and performance() work on pandas DataFrames: install pandas")
    if not isinstance(value, pd.DataFrame):
        raise TypeError(f"{what} must be a DataFrame (one row per season), not {type(value).__name__}")
    return value


def _key_text(by: Sequence[str], key: Tuple) -> str:
    """A key as the messages show it: ``sim = 3, scenario = low``."""
    def shown(v):
        if isinstance(v, (float, np.floating)) and math.isfinite(v) and float(v).is_integer():
            return str(int(v))
        if isinstance(v, (int, np.integer)):
            return str(int(v))
        return str(v)
    return ", ".join(f"{c} = {shown(v)}" for c, v in zip(by, key))


def _keys_list(by, keys) -> str:
    shown = [_key_text(by, k) for k in keys[:5]]
    more = f" and {len(keys) - 5} more" if len(keys) > 5 else ""
    return "; ".join(shown) + more


def _key_columns(by: Any, observations, previous) -> List[str]:
    if by is None:
        return [c for c in observations.columns if isinstance(c, str) and c.strip() not in _NOT_KEYS and
                c in previous.columns]
    if isinstance(by, str):
        by = [by]
    by = list(by)
    for c in by:
        if not isinstance(c, str):
            raise TypeError(f"by must name columns by strings; {c!r} is a {type(c).__name__}")
        for frame, what in ((observations, "observations"), (previous, "previous")):
            if c not in frame.columns:
                raise ValueError(f"{what} has no key column {c}, which by names")
    return by


def tac_step(observations: Any, previous: Any = None, constraints: Optional[Mapping[str, float]] = None, *,
             by: Union[None, str, Sequence[str]] = None, anchovy_lastyear: str = "TAC2_a", stages: bool = False,
             threads: int = 1, on_failure: str = "warn") -> Any:
    """This year's seasons from the observations and last year's result.

    Parameters
    ----------
    observations : DataFrame
        This year's survey inputs from the operating model, one row per
        season (a simulation, say), with the key columns that tell the
        seasons apart. With `previous`, the three inputs that last year
        fixes are carried: ``current_y`` (which observations may hold,
        then it must be last year's plus one), ``TAC_s_lastyear`` and
        ``TAC_a_lastyear`` (which observations must not hold). Without
        `previous` (the first year), observations hold all 12 inputs.
    previous : DataFrame, optional
        Last year's result of :func:`tac` or :func:`tac_step`, with the
        same keys, one row each.
    constraints : mapping or Series, optional
        As :func:`tac` takes them.
    by : str or list of str, optional
        The key columns that match each season to last year's; by default
        the key columns the two frames share (columns that are no input,
        constraint or result of tac()).
    anchovy_lastyear : {"TAC2_a", "TAC1_a", "TAC3_a"}, default "TAC2_a"
        The limit of last year that becomes ``TAC_a_lastyear``. The
        procedure places ``TAC_a_lastyear`` as last year's revised anchovy
        TAC (``TAC2_a`` of the year before), the TAC against which this
        year's initial and revised TACs are constrained (the maximum
        reduction); hence ``TAC2_a``. A study that means another may say so.
    stages, threads, on_failure
        As :func:`tac` takes them.

    Returns
    -------
    DataFrame
        :func:`tac`'s result on observations' columns, in their place, then
        the carried ``current_y`` (unless observations hold it),
        ``TAC_s_lastyear`` and ``TAC_a_lastyear``; observations' index.
        A season whose last year failed has NaN limits, its cause in
        ``error`` (last year's cause quoted), and counts in the one
        :class:`TidraWarning`. ``attrs`` holds ``tidra_version``,
        ``constraints`` and ``anchovy_lastyear``.

    Raises
    ------
    TypeError
        observations or previous not a DataFrame; an argument of the wrong kind.
    ValueError
        Keys that do not match one to one (the key values missing or
        doubled are named), a column of last year's result missing, an
        observed ``current_y`` that is not last year's plus one, a carried
        input that observations hold too; what :func:`tac` refuses; with
        ``on_failure="raise"``, the first season that cannot be evaluated.

    Examples
    --------
    >>> r = tac_step(first_year, None, k)            # doctest: +SKIP
    >>> r = tac_step(next_year, r, k, by="sim")      # doctest: +SKIP
    """
    pd = _pandas()
    observations = _frame(observations, "observations")
    if not isinstance(anchovy_lastyear, str) or anchovy_lastyear not in _ANCHOVY_LIMITS:
        raise ValueError(f"anchovy_lastyear must be one of {', '.join(_ANCHOVY_LIMITS)}, not {anchovy_lastyear!r}")
    if on_failure not in ("warn", "raise"):
        raise ValueError('on_failure must be "warn" or "raise"')
    if previous is None:
        out = tac(observations, constraints, stages=stages, threads=threads, on_failure=on_failure)
        out.attrs["anchovy_lastyear"] = anchovy_lastyear
        return out
    previous = _frame(previous, "previous")
    for c in ("current_y", "TAC_s", anchovy_lastyear):
        if c not in previous.columns:
            raise ValueError(f"previous has no column {c}: give last year's result of tac() or tac_step()")
    stripped = {c.strip(): c for c in observations.columns if isinstance(c, str)}
    for c in ("TAC_s_lastyear", "TAC_a_lastyear"):
        if c in stripped:
            raise ValueError(f"observations hold {c}, which tac_step() takes from last year's result; drop the "
                             "column, or give previous=None to take it from the observations")
    by = _key_columns(by, observations, previous)
    obs_keys = list(zip(*[observations[c].tolist() for c in by])) if by else [()] * len(observations)
    prev_keys = list(zip(*[previous[c].tolist() for c in by])) if by else [()] * len(previous)
    if not by and not (len(observations) == 1 and len(previous) == 1):
        raise ValueError("observations and previous share no key column to match each season to last year's "
                         "(a simulation's number, say): give by")
    for keys, what in ((obs_keys, "observations"), (prev_keys, "previous")):
        doubled = [k for k, n in Counter(keys).items() if n > 1]
        if doubled:
            raise ValueError(f"{what} hold more than one row for {_keys_list(by, doubled)}: the key columns "
                             f"({', '.join(by)}) must tell the seasons apart")
    where = {k: i for i, k in enumerate(prev_keys)}
    missing = [k for k in obs_keys if k not in where]
    if missing:
        raise ValueError(f"previous has no season for {_keys_list(by, missing)}, of observations")
    seen = set(obs_keys)
    gone = [k for k in prev_keys if k not in seen]
    if gone:
        raise ValueError(f"observations have no season for {_keys_list(by, gone)}, of previous")
    at = np.array([where[k] for k in obs_keys], dtype=np.intp)
    year = previous["current_y"].to_numpy(dtype=np.float64, na_value=np.nan)[at] + 1.0
    if "current_y" in observations.columns:
        seen_year = observations["current_y"].to_numpy(dtype=np.float64, na_value=np.nan)
        off = np.flatnonzero(~((seen_year == year) | np.isnan(year)))
        if len(off):
            i = int(off[0])
            raise ValueError(f"observations' current_y is {seen_year[i]:g} for {_key_text(by, obs_keys[i])}, "
                             f"where last year's was {year[i] - 1:g}: this year's must be one on")
    lim_s = previous["TAC_s"].to_numpy(dtype=np.float64, na_value=np.nan)[at]
    lim_a = previous[anchovy_lastyear].to_numpy(dtype=np.float64, na_value=np.nan)[at]
    if "error" in previous.columns:
        prev_error = np.asarray(previous["error"].to_numpy(dtype=object))[at]
    else:
        prev_error = np.full(len(at), None, dtype=object)
    gap = np.isnan(lim_s) | np.isnan(lim_a) | np.isnan(year)
    survey = observations.copy(deep=False)
    survey["current_y"] = year
    survey["TAC_s_lastyear"] = np.where(gap, np.nan, lim_s)
    survey["TAC_a_lastyear"] = np.where(gap, np.nan, lim_a)

    def cause(i):
        said = prev_error[i]
        said = said if isinstance(said, str) else f"its {'TAC_s' if math.isnan(lim_s[i]) else anchovy_lastyear} " \
            "is missing"
        return (f"last year's season ({_key_text(by, obs_keys[i])}) could not be evaluated, so TAC_s_lastyear and "
                f"TAC_a_lastyear are missing: {said}")

    index = observations.index
    label = (lambda row: index[row]) if index.is_unique else (lambda row: f"{row} (index label {index[row]!r})")
    failed_before = np.flatnonzero(gap)
    if on_failure == "raise":
        if len(failed_before):
            row = int(failed_before[0])
            raise ValueError(f"row {label(row)}: {cause(row)}")
        out = tac(survey, constraints, stages=stages, threads=threads, on_failure="raise")
    else:
        import warnings
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", TidraWarning)
            out = tac(survey, constraints, stages=stages, threads=threads)
        error = out["error"].to_numpy(dtype=object).copy()
        for i in failed_before:
            error[i] = cause(int(i))
        out["error"] = error
        failed = [i for i, e in enumerate(error) if e is not None]
        if failed:
            _warn(f"{len(failed)} of {len(out)} rows could not be evaluated (their limits are NaN); "
                  f"the first, row {label(failed[0])}: {error[failed[0]]}")
    out.attrs["anchovy_lastyear"] = anchovy_lastyear
    return out


# ----- performance ---------------------------------------------------------------------

def _r_sum(x: np.ndarray) -> float:
    """The sum as R's sum() gives it: added in order in extended precision."""
    if len(x) == 0:
        return 0.0
    return float(np.cumsum(x.astype(np.longdouble))[-1])


def _r_mean(x: np.ndarray) -> float:
    """The mean as R's mean() gives it: the extended sum over n, then its correction."""
    n = len(x)
    if n == 0:
        return math.nan
    xl = x.astype(np.longdouble)
    s = np.cumsum(xl)[-1] / np.longdouble(n)
    if math.isfinite(float(s)):
        t = np.cumsum(xl - s)[-1]
        s = s + t / np.longdouble(n)
    return float(s)


def _r_quantile(x: np.ndarray, p: float) -> float:
    """Type 7 (numpy's 'linear'), with R's arithmetic: (1 - h) x[lo] + h x[hi]."""
    n = len(x)
    xs = np.sort(x)
    index = 1.0 + max(n - 1, 0) * p
    lo = math.floor(index)
    hi = math.ceil(index)
    q = float(xs[lo - 1])
    if index > lo and xs[hi - 1] != q:
        h = index - lo
        q = (1.0 - h) * q + h * float(xs[hi - 1])
    return q


def _r_median(x: np.ndarray) -> float:
    """The median as R's median() gives it: the middle value, or the mean() of the two middle values."""
    n = len(x)
    if n == 0:
        return math.nan
    xs = np.sort(x)
    half = (n + 1) // 2
    return float(xs[half - 1]) if n % 2 else _r_mean(xs[half - 1:half + 1])


def _aav(limit: np.ndarray, year: np.ndarray, sim: Optional[np.ndarray]) -> float:
    """The mean over the group's simulations of each one's average annual variation."""
    sims = [np.arange(len(limit))] if sim is None else \
        [np.flatnonzero(sim == s) for s in _unique(sim)]
    each = []
    for rows in sims:
        if len(rows) < 2:
            return math.nan
        v = limit[rows][np.argsort(year[rows], kind="stable")]
        total = _r_sum(v)
        each.append(0.0 if total == 0 else _r_sum(np.abs(np.diff(v))) / total)
    return _r_mean(np.array(each))


def _unique(values: np.ndarray) -> List[Any]:
    seen, out = set(), []
    for v in values.tolist():
        if v not in seen:
            seen.add(v)
            out.append(v)
    return out


def performance(results: Any, by: Union[None, str, Sequence[str]] = None, *, simulation: Optional[str] = "sim",
                year: str = "current_y", constraints: Optional[Mapping[str, float]] = None,
                deciding: bool = True) -> Any:
    """A study's performance statistics, per group and overall.

    Parameters
    ----------
    results : DataFrame
        The results of a study: :func:`tac` or :func:`tac_step` with
        ``stages=True``, the years of every simulation stacked.
    by : str or list of str, optional
        The columns that form the groups (a scenario, say). Without them,
        the statistics are of all rows only.
    simulation : str or None, default "sim"
        The column that tells the simulations apart within a group; None
        when a group is one simulation.
    year : str, default "current_y"
        The column that orders the years within a simulation (one row a
        year).
    constraints : mapping or Series, optional
        The constraints the seasons were evaluated with, for the deciding
        stages; by default ``results.attrs["constraints"]``, which tac() sets.
    deciding : bool, default True
        Also the shares of years each bound or cap decided a TAC (an
        explanation per season: about half a millisecond each).

    Returns
    -------
    DataFrame
        Long: the `by` columns (missing on the overall rows, which come
        last), ``limit`` (None for the exceptional-circumstances
        probabilities), ``statistic`` and ``value``. Per limit: ``mean``,
        ``median``, ``q05`` and ``q95`` (type 7 quantiles, numpy's
        'linear', as R's default computes them) over the group's rows;
        ``aav``, the average annual variation: for each simulation, the sum
        over consecutive years (in the order of `year`) of
        ``|L_y - L_{y-1}|`` over the sum of ``L_y`` over all its years (0
        where every ``L_y`` is 0; NaN for a simulation of one year), then
        the mean over the group's simulations; with `deciding`, for
        ``TAC_s``, ``TAC1_a``, ``TAC2_a`` and ``TAC3_a``, the share of the
        years in which the lower bound, the upper bound, the maximum
        reduction and the maximum increase (those of the limit's rule)
        decided it (``share_lower_bound``, ...), the stage that decided as
        :func:`explain` reports it. Then ``p_ec_sardine``, the share of
        years with ``EC_sardine``, and ``p_ec_anchovy``, the share with any
        of ``EC_anchovy_initial``, ``EC_anchovy_revised`` and
        ``EC_anchovy_final`` (each declaration changes its rule's TAC).
        A group holding a failed season (NaN limits) has NaN statistics,
        with one :class:`TidraWarning`. ``attrs`` holds ``tidra_version``
        and ``constraints``.

    Raises
    ------
    TypeError
        results not a DataFrame; an argument of the wrong kind.
    ValueError
        A column missing (the stage flags: tac(stages=True)); a year twice
        in one simulation.
    """
    pd = _pandas()
    results = _frame(results, "results")
    if not isinstance(deciding, bool):
        raise TypeError(f"deciding must be True or False, not {deciding!r}")
    by = [] if by is None else [by] if isinstance(by, str) else list(by)
    if constraints is None:
        constraints = results.attrs.get("constraints")
    needed = list(by) + ([simulation] if simulation is not None else []) + [year] + list(LIMIT_NAMES) + \
        list(FLAG_NAMES)
    for c in needed:
        if not isinstance(c, str):
            raise TypeError(f"columns are named by strings; {c!r} is a {type(c).__name__}")
        if c not in results.columns:
            hint = ": give the results of tac(..., stages=True)" if c in FLAG_NAMES else ""
            raise ValueError(f"results have no column {c}{hint}")
    n = len(results)
    limits = {m: results[m].to_numpy(dtype=np.float64, na_value=np.nan) for m in LIMIT_NAMES}
    years = results[year].to_numpy(dtype=np.float64, na_value=np.nan)
    group_of = list(zip(*[results[c].tolist() for c in by])) if by else [()] * n
    # A simulation is one within its group: sim 1 of two scenarios is two
    # simulations, also among all rows.
    sims = None
    if simulation is not None:
        number: Dict[Tuple, int] = {}
        sims = np.array([number.setdefault((g, v), len(number)) for g, v in
                         zip(group_of, results[simulation].tolist())], dtype=np.int64)
    sim_of = results[simulation].tolist() if simulation is not None else [None] * n
    within = Counter(zip(group_of, sim_of, years.tolist()))
    twice = next((k for k, c in within.items() if c > 1), None)
    if twice is not None:
        g, s, y = twice
        who = _key_text(by + ([simulation] if simulation is not None else []), tuple(g) + ((s,) if simulation else
                                                                                             ()))
        raise ValueError(f"results hold the year {year} = {y:g} twice for {who or 'the one simulation'}: each "
                         "simulation has one row a year")
    given = {_R_SPELLING.get(str(c).strip(), str(c).strip()) for c in results.columns}
    if deciding and constraints is None and not set(CONSTRAINT_NAMES) <= given:
        raise ValueError("the deciding stages need the constraints the seasons were evaluated with: give "
                         "constraints, or results whose attrs hold them (tac() sets them), or deciding=False")
    failed = np.zeros(n, dtype=bool)
    for m in LIMIT_NAMES:
        failed |= np.isnan(limits[m])
    flags = {}
    for f in FLAG_NAMES:
        col = results[f]
        failed |= col.isna().to_numpy()
        flags[f] = col.fillna(False).to_numpy(dtype=bool)
    if failed.any():
        first = int(np.flatnonzero(failed)[0])
        _warn(f"{int(failed.sum())} of {n} rows of results are failed seasons (their limits are NaN); the "
              f"statistics of their groups are NaN; the first, row {results.index[first]!r}")
    decided: Dict[str, np.ndarray] = {}
    if deciding:
        for m in _SHARES:
            decided[m] = np.full(n, None, dtype=object)
        for i in np.flatnonzero(~failed):
            e = explain(results.iloc[int(i)], constraints)
            for st in e.stages:
                if st["decides"] and st["limit"] in decided:
                    decided[st["limit"]][i] = st["stage"]
    ec_anchovy = flags["EC_anchovy_initial"] | flags["EC_anchovy_revised"] | flags["EC_anchovy_final"]

    def statistics(rows: np.ndarray) -> List[Tuple[Optional[str], str, float]]:
        out = []
        bad = bool(failed[rows].any())
        for m in LIMIT_NAMES:
            v = limits[m][rows]
            stats = [("mean", _r_mean(v)), ("median", _r_median(v))]
            stats += [(name, _r_quantile(v, p)) for name, p in _QUANTILES]
            stats.append(("aav", _aav(v, years[rows], None if sims is None else sims[rows])))
            if deciding and m in _SHARES:
                for stage, name in _DECIDING:
                    if stage in _SHARES[m]:
                        stats.append((name, int(np.sum(decided[m][rows] == stage)) / len(rows)))
            out += [(m, s, math.nan if bad else v_) for s, v_ in stats]
        out.append((None, "p_ec_sardine", math.nan if bad else int(flags["EC_sardine"][rows].sum()) / len(rows)))
        out.append((None, "p_ec_anchovy", math.nan if bad else int(ec_anchovy[rows].sum()) / len(rows)))
        return out

    pieces = []
    if by:
        members: Dict[Tuple, List[int]] = {}
        for i, g in enumerate(group_of):
            members.setdefault(g, []).append(i)
        for g in sorted(members, key=lambda g: tuple((isinstance(v, str), v) for v in g)):
            for m, s, v in statistics(np.array(members[g], dtype=np.intp)):
                pieces.append(tuple(g) + (m, s, v))
    for m, s, v in statistics(np.arange(n)):
        pieces.append(tuple([None] * len(by)) + (m, s, v))
    out = pd.DataFrame(pieces, columns=by + ["limit", "statistic", "value"])
    for c in by:
        kind = results[c].dtype
        if pd.api.types.is_integer_dtype(kind) or pd.api.types.is_bool_dtype(kind):
            out[c] = out[c].astype("Int64" if pd.api.types.is_integer_dtype(kind) else "boolean")
    out["value"] = out["value"].astype(np.float64)
    out.attrs["tidra_version"] = __version__
    out.attrs["constraints"] = None if constraints is None else {k: float(v) for k, v in dict(constraints).items()}
    return out
