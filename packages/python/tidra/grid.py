"""The limits of one season over a grid of two of its inputs: :func:`tac_grid`.

The cells are those of ``tidra-curve --by`` (its heat map's CSV), in the same
order, their limits bit for bit the same. The R package's ``tac_grid()``
takes the same arguments and gives the same table (``docs/packages-api.md``).
"""
from __future__ import annotations

import numbers
from collections.abc import Mapping
from typing import Any, Optional

import numpy as np

from . import _constraint_pairs, _names, _number, _pandas, _season_items, _season_pairs, _threads, _tidra, _warn

__all__ = ["tac_grid"]


def _steps(value: Any, what: str, most: int) -> int:
    pd = _pandas()
    # As in tac_curve(), the constraints come last, by name: a mapping where
    # a number of steps belongs is surely them.
    if isinstance(value, Mapping) or (pd is not None and isinstance(value, pd.Series)):
        raise TypeError(f"{what} must be a whole number from 1 to {most}, not the constraints: tac_grid() takes "
                        "them by name, after by_steps (constraints=k)")
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} must be a whole number, not {type(value).__name__}")
    if not 1 <= value <= most:
        raise ValueError(f"{what} must be a whole number from 1 to {most}")
    return int(value)


def tac_grid(survey: Any, input: str, from_: float, to: float, steps: int = 100, by: Optional[str] = None,
             by_from: Optional[float] = None, by_to: Optional[float] = None, by_steps: int = 40,
             constraints: Optional[Mapping[str, float]] = None, *, threads: int = 1) -> Any:
    """The limits of one season at every cell of a grid of two inputs, as ``tidra-curve --by`` gives them.

    Parameters
    ----------
    survey : mapping, Series or one-row DataFrame
        The season, as for :func:`explain`.
    input : str
        The first input to sweep: a survey input but ``current_y``, or a constraint.
    from_, to : float
        Its first and last value (finite, `from_` below `to`).
    steps : int, default 100
        Its equal steps (1 to 1000000): steps + 1 points, both ends included, as in :func:`tac_curve`.
    by : str
        The second input to sweep, another than `input`.
    by_from, by_to : float
        Its first and last value, as `from_` and `to`.
    by_steps : int, default 40
        Its equal steps (1 to 100000). The grid has at most 250000 cells: (steps + 1) × (by_steps + 1).
    constraints : mapping or Series, optional
        The constraints, as for :func:`tac`.
    threads : int, default 1
        Accepted as in :func:`tac` (1 to 4096); the grid is evaluated on one thread.

    Returns
    -------
    DataFrame (a dict of arrays without pandas)
        One row per cell, `input` running through its points at each point
        of `by` in turn: a column named after each input, the nine limits
        (NaN where a cell could not be evaluated) and ``error`` (the cause
        there, else None). When cells cannot be evaluated a TidraWarning
        names how many and the first.
    """
    _threads(threads)
    if by is None:
        raise TypeError("by must name the second input to sweep")
    for name, value in (("input", input), ("by", by)):
        if not isinstance(value, str):
            raise TypeError(f"{name} must be an input's name, not {type(value).__name__}")
    steps = _steps(steps, "steps", 1000000)
    by_steps = _steps(by_steps, "by_steps", 100000)
    if by_from is None or by_to is None:
        raise TypeError("by needs by_from and by_to")
    pd = _pandas()
    if pd is not None and isinstance(survey, pd.DataFrame):
        if len(survey) != 1:
            raise ValueError(f"tac_grid takes one season; the DataFrame has {len(survey)} rows")
        survey = survey.iloc[0]
    season = _season_items(survey) if survey is not None else None
    if season is None:
        raise TypeError("survey must be one season: a mapping name -> number, a Series or a one-row DataFrame")
    pairs = _season_pairs(_names(k for k, _ in season), season)
    columns = dict(_tidra.grid(pairs, _constraint_pairs(constraints), input, _number(from_, "from_"),
                               _number(to, "to"), steps, by, _number(by_from, "by_from"), _number(by_to, "by_to"),
                               by_steps))
    error = np.asarray(columns["error"], dtype=object)
    columns["error"] = error
    failed = [i for i, e in enumerate(error) if e is not None]
    if failed:
        first = failed[0]
        _warn(f"{len(failed)} of {len(error)} points could not be evaluated (the first at {input} = "
              f"{columns[input][first]:.15g}, {by} = {columns[by][first]:.15g}: {error[first]}); their limits are NaN")
    if pd is None:
        return columns
    return pd.DataFrame(columns)
