"""tidra: the sardine-anchovy harvest-control management procedure.

The very rules of the ``tidra`` program, in C++, on numpy arrays and pandas
data frames: ``evaluate`` gives the nine catch limits of every season (row),
bit for bit those of the program; ``read_constraints`` and ``read_survey``
read its two data files with its own reader; ``explain`` gives the
``tidra-explain --json`` document of a season.
"""
import json
import numbers
import os
import warnings
from collections.abc import Mapping

import numpy as np

from . import _tidra

__all__ = ["read_constraints", "read_survey", "evaluate", "explain", "survey_names", "constraint_names",
           "limit_names", "TidraWarning"]

SURVEY_NAMES = tuple(_tidra.survey_names())
CONSTRAINT_NAMES = tuple(_tidra.constraint_names())
LIMIT_NAMES = tuple(_tidra.limit_names())
STAGE_NAMES = ("y",) + tuple(_tidra.stage_names())
FLAG_NAMES = tuple(_tidra.flag_names())
_INPUTS = frozenset(SURVEY_NAMES + CONSTRAINT_NAMES)


class TidraWarning(UserWarning):
    """A warning of tidra's reader, or rows that could not be evaluated."""


def survey_names():
    """The 12 survey inputs, in the order of TIDRA_Survey.dat."""
    return list(SURVEY_NAMES)


def constraint_names():
    """The 26 constraints, in the order of TIDRA_Constraints.dat."""
    return list(CONSTRAINT_NAMES)


def limit_names():
    """The nine limits, in the order of TAC.out."""
    return list(LIMIT_NAMES)


def _read(reader, path):
    values, warns = reader(os.fspath(path))
    for w in warns:
        warnings.warn(w, TidraWarning, stacklevel=3)
    return dict(values)


def read_constraints(path):
    """The constraints of a TIDRA_Constraints.dat, read as tidra reads it: a dict name -> float."""
    return _read(_tidra.read_constraints, path)


def read_survey(path):
    """The survey inputs of a TIDRA_Survey.dat, read as tidra reads it: a dict name -> float."""
    return _read(_tidra.read_survey, path)


def _constraint_pairs(constraints):
    if constraints is None:
        return []
    if not isinstance(constraints, Mapping):
        raise TypeError("constraints must be a mapping of constraint name -> number (as read_constraints gives)")
    pairs = []
    for name, value in constraints.items():
        if isinstance(value, bool) or not isinstance(value, numbers.Real):
            raise TypeError(f"constraints: {name} is {type(value).__name__}, not a number")
        pairs.append((str(name), float(value)))
    return pairs


def _as_column(name, values):
    a = np.asarray(values)
    if a.dtype.kind not in "iuf":
        raise TypeError(f"column {name} has dtype {a.dtype}, not a numeric one")
    if a.ndim != 1:
        raise ValueError(f"column {name} is not one-dimensional")
    return np.ascontiguousarray(a, dtype=np.float64)


def _is_one_season(survey):
    return isinstance(survey, Mapping) and all(
        isinstance(v, numbers.Real) and not isinstance(v, bool) for v in survey.values())


def evaluate(survey, constraints=None, stages=False, threads=1):
    """The nine limits of every season.

    survey: a pandas DataFrame or a mapping column -> array-like, one row per
    season, with the 12 survey columns; a column named after a constraint
    overrides ``constraints`` for its row, and any other column is a key,
    carried through in front of the limits. Or a mapping name -> float for one
    season. constraints: a mapping name -> float (as read_constraints gives),
    or None when the columns hold all 26. stages: also the stage values and
    the exceptional-circumstances flags, as tidra-batch --stages gives them.
    threads: rows are split in blocks across that many threads; the result is
    the same for any number.

    Returns a dict of float arrays (limits, stages) plus "error", an object
    array that is None where the row was evaluated and holds the cause where
    it was not (its limits are then NaN); one TidraWarning tells how many rows
    failed. Given a DataFrame, a DataFrame with the survey's index. For one
    season, a dict of floats and "error". A missing survey column, a column
    that is not numeric, a value that is NaN or infinite and an unknown
    constraint raise TypeError or ValueError naming the column (and the row:
    its position, from 0).
    """
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral) or threads < 1:
        raise ValueError("threads must be a whole number from 1 up")
    if _is_one_season(survey):
        result = evaluate({k: [v] for k, v in survey.items()}, constraints, stages, 1)
        return {k: (v[0].item() if isinstance(v[0], np.generic) else v[0]) for k, v in result.items()}
    try:
        import pandas as pd
    except ImportError:  # pragma: no cover - pandas is optional
        pd = None
    frame = pd is not None and isinstance(survey, pd.DataFrame)
    if not frame and not isinstance(survey, Mapping):
        raise TypeError("survey must be a pandas DataFrame, a mapping column -> array-like, or name -> float")
    names = [str(n) for n in survey.keys()]
    if len(set(names)) != len(names):
        twice = next(n for n in names if names.count(n) > 1)
        raise ValueError(f"column {twice} is given twice")
    taken = set(LIMIT_NAMES) | {"error"} | (set(STAGE_NAMES) | set(FLAG_NAMES) if stages else set())
    for n in names:
        if n not in _INPUTS and n in taken:
            raise ValueError(f"key column {n} has the name of an output column")
    input_names = [n for n in names if n in _INPUTS]
    columns = [_as_column(n, survey[n]) for n in input_names]
    if frame:
        rows = len(survey)
    elif columns:
        rows = len(columns[0])
    else:
        rows = len(np.asarray(next(iter(survey.values())))) if names else 0
    r = _tidra.evaluate_columns(input_names, columns, _constraint_pairs(constraints), bool(stages), int(threads),
                                rows)
    values = r["values"]
    failed = np.asarray(r["failed_rows"], dtype=np.intp)
    error = np.full(rows, None, dtype=object)
    if len(failed):
        error[failed] = r["causes"]
        warnings.warn(f"{len(failed)} of {rows} rows could not be evaluated (their limits are NaN); "
                      f"the first, row {failed[0]}: {r['causes'][0]}", TidraWarning, stacklevel=2)
    out = {}
    for n in names:
        if n not in _INPUTS:
            out[n] = survey[n] if frame else np.asarray(survey[n])
    for n in LIMIT_NAMES:
        out[n] = values[n]
    if stages:
        for n in STAGE_NAMES + FLAG_NAMES:
            v = values[n]
            if v.dtype.kind == "i":
                # The year index and the flags as floats, NaN where the row failed.
                v = v.astype(np.float64)
                v[failed] = np.nan
            out[n] = v
    out["error"] = error
    if frame:
        return pd.DataFrame({k: (v.to_numpy() if isinstance(v, pd.Series) else v) for k, v in out.items()},
                            index=survey.index)
    return out


def explain(survey=None, constraints=None, directory=None):
    """The tidra-explain --json document of one season, as a dict.

    Either the season as a mapping name -> float (survey inputs, and
    constraints that override ``constraints``), or ``directory``, a working
    directory read as tidra-explain reads it.
    """
    if directory is not None:
        if survey is not None or constraints is not None:
            raise ValueError("give a season or a directory, not both")
        return json.loads(_tidra.explain_directory_json(os.fspath(directory)))
    if not _is_one_season(survey or {}) or not survey:
        raise TypeError("survey must be a mapping name -> float for one season")
    return json.loads(_tidra.explain_season_json([(str(k), float(v)) for k, v in survey.items()],
                                                 _constraint_pairs(constraints)))
