"""tidra: the sardine-anchovy harvest-control management procedure.

The very rules of the ``tidra`` program, in C++, on numpy arrays, pandas
data frames and xarray datasets: :func:`tac` gives the nine catch limits of
every season, bit for bit those of the program; :func:`read_constraints`
and :func:`read_survey` read its two data files with its own reader;
:func:`explain` says why each limit of a season is what it is, and
:func:`tac_curve` sweeps one input as ``tidra-curve`` does.

The R package of the same name offers the same functions with the same
arguments (``docs/packages-api.md``).
"""
from __future__ import annotations

import json
import math
import numbers
import os
import warnings
from collections.abc import Mapping
from typing import Any, Dict, List, Optional, Tuple, Union

import numpy as np

from . import _tidra

__all__ = ["tac", "evaluate", "explain", "tac_curve", "plot_curve", "read_constraints", "read_survey",
           "survey_names", "constraint_names", "limit_names", "Explanation", "ExplanationSummary", "TidraWarning",
           "__version__", "tac_step", "performance", "tac_grid"]

__version__: str = _tidra.__version__

SURVEY_NAMES: Tuple[str, ...] = tuple(_tidra.survey_names())
CONSTRAINT_NAMES: Tuple[str, ...] = tuple(_tidra.constraint_names())
LIMIT_NAMES: Tuple[str, ...] = tuple(_tidra.limit_names())
STAGE_NAMES: Tuple[str, ...] = ("y",) + tuple(_tidra.stage_names())
FLAG_NAMES: Tuple[str, ...] = tuple(_tidra.flag_names())
_KEY = 2  # the role of a key, as _tidra.check_columns and _tidra.column_role give it
_MAX_THREADS: int = _tidra.max_threads

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


class TidraWarning(UserWarning):
    """A warning of tidra's reader, or seasons that could not be evaluated."""


_HERE = os.path.dirname(os.path.abspath(__file__))


def _warn(message: str) -> None:
    """A TidraWarning, shown at the caller's line (the first frame outside this package)."""
    import sys
    level, frame = 2, sys._getframe(1)
    while frame is not None and os.path.dirname(os.path.abspath(frame.f_code.co_filename)) == _HERE:
        level += 1
        frame = frame.f_back
    warnings.warn(message, TidraWarning, stacklevel=level)


def survey_names() -> List[str]:
    """The 12 survey inputs, in the order of ``TIDRA_Survey.dat``."""
    return list(SURVEY_NAMES)


def constraint_names() -> List[str]:
    """The constraints, in the order of ``TIDRA_Constraints.dat``."""
    return list(CONSTRAINT_NAMES)


def limit_names() -> List[str]:
    """The nine limits, in the order of ``TAC.out``."""
    return list(LIMIT_NAMES)


# ----- arguments ------------------------------------------------------------------------

def _pandas():
    return _PANDAS


try:
    import pandas as _PANDAS
except ImportError:  # pandas is optional
    _PANDAS = None


def _xarray():
    try:
        import xarray
    except ImportError:  # xarray is optional
        return None
    return xarray


def _path(path: PathLike, what: str) -> bytes:
    """A path as the bytes the file system takes (surrogate escapes undone), refused with a NUL."""
    try:
        p = os.fsencode(path)
    except TypeError:
        raise TypeError(f"{what} must be a path (str, bytes or os.PathLike), not {type(path).__name__}") from None
    if b"\0" in p:
        raise ValueError(f"{what} {os.fsdecode(p)!r} holds a NUL character, which no file name can")
    return p


def _threads(threads: Any) -> int:
    if isinstance(threads, (bool, np.bool_)) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be a whole number from 1 to {_MAX_THREADS}, not {type(threads).__name__}")
    n = int(threads)
    if not 1 <= n <= _MAX_THREADS:
        raise ValueError(f"threads must be a whole number from 1 to {_MAX_THREADS}, not {n}")
    return n


def _flag(value: Any, name: str) -> bool:
    if value is True or value is False or isinstance(value, np.bool_):
        return bool(value)
    raise TypeError(f"{name} must be True or False, not {value!r}")


def _on_failure(value: Any) -> bool:
    """Whether a failed season raises."""
    if isinstance(value, str) and value in ("warn", "raise"):
        return value == "raise"
    raise ValueError(f'on_failure must be "warn" or "raise", not {value!r}')


def _number(value: Any, what: str) -> float:
    """One number: a real number, a missing value (None, pd.NA, NaN) as NaN; anything else refused."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{what} is {value!r}, a truth value, not a number")
    if isinstance(value, numbers.Real):
        try:
            return float(value)
        except OverflowError:
            # A Python integer beyond the doubles (10**400): no limit can come of it.
            raise ValueError(f"{what} is an integer too large for a double ({len(str(abs(int(value))))} digits)") \
                from None
    if value is None:
        return math.nan
    pd = _pandas()
    if pd is not None and value is pd.NA:
        return math.nan
    if isinstance(value, np.ndarray) and value.ndim == 0:
        return _number(value[()], what)
    raise TypeError(f"{what} is {type(value).__name__}, not a number")


def _constraint_pairs(constraints: Any) -> List[Tuple[str, float]]:
    if constraints is None:
        return []
    pd = _pandas()
    if pd is not None and isinstance(constraints, pd.DataFrame):
        raise TypeError("constraints must be one set of named numbers (a dict or a Series, as read_constraints "
                        "gives), not a DataFrame: give constraints that vary by season as columns of the survey")
    if not isinstance(constraints, Mapping) and not (pd is not None and isinstance(constraints, pd.Series)):
        raise TypeError("constraints must be a mapping of constraint name -> number (as read_constraints gives), "
                        f"not {type(constraints).__name__}")
    pairs = []
    for name, value in constraints.items():
        if not isinstance(name, str):
            raise TypeError(f"constraints must be named: {name!r} is not a constraint's name")
        pairs.append((name, _number(value, f"constraints: {name}")))
    return pairs


def _column(name: str, values: Any) -> np.ndarray:
    """A column as float64, missing values (NaN, None, pd.NA, masked) as NaN; refused if not numeric."""
    pd = _pandas()
    if pd is not None and isinstance(values, (pd.Series, pd.Index)):
        dtype = values.dtype
        if isinstance(dtype, pd.api.extensions.ExtensionDtype) and not isinstance(dtype, pd.CategoricalDtype) \
                and getattr(dtype, "kind", "O") in "iuf":
            # The nullable numbers (Float64, Int64): pd.NA is missing.
            return values.to_numpy(dtype=np.float64, na_value=np.nan)
        if isinstance(dtype, pd.api.extensions.ExtensionDtype):
            raise TypeError(f"column {name} has dtype {dtype}, not a numeric one")
        values = values.to_numpy()
    if isinstance(values, np.ma.MaskedArray):
        if values.dtype.kind not in "iuf":
            raise TypeError(f"column {name} has dtype {values.dtype}, not a numeric one")
        return np.ma.filled(values.astype(np.float64), np.nan)
    a = values if isinstance(values, np.ndarray) else np.asarray(values, dtype=object if _is_ragged(values) else None)
    kind = a.dtype.kind
    if kind in "iuf":
        return a.astype(np.float64, copy=False)
    if kind == "b":
        raise TypeError(f"column {name} holds truth values (True/False), not numbers")
    if kind == "c":
        raise TypeError(f"column {name} holds complex numbers, not real ones")
    if kind in "US":
        raise TypeError(f"column {name} holds text, not numbers")
    if kind == "O":
        # Numbers with missing values among them (None, pd.NA) come as objects.
        flat = a.ravel()
        out = np.empty(flat.shape, dtype=np.float64)
        for i, v in enumerate(flat):
            try:
                out[i] = _number(v, "")
            except TypeError:
                raise TypeError(f"column {name} holds {type(v).__name__} values, not numbers "
                                f"(the first at position {i})") from None
            except ValueError:
                raise ValueError(f"column {name} holds an integer too large for a double (at position {i})") \
                    from None
        return out.reshape(a.shape)
    raise TypeError(f"column {name} has dtype {a.dtype}, not a numeric one")


def _is_ragged(values: Any) -> bool:
    return isinstance(values, (list, tuple)) and any(isinstance(v, (list, tuple, np.ndarray)) for v in values)


# ----- tac ----------------------------------------------------------------------------

def _strided(a: np.ndarray) -> np.ndarray:
    """A float64 array as the C++ reads it: one dimension, a stride of whole doubles (0 for a broadcast value)."""
    a = a.reshape(-1) if a.ndim != 1 else a
    if a.dtype != np.float64 or not a.dtype.isnative or a.strides[0] % 8 != 0:
        a = np.ascontiguousarray(a, dtype=np.float64)
    return a


def _run(names: List[str], columns: List[np.ndarray], rows: int, constraints, stages: bool, threads: int,
         strict: bool, label) -> Tuple[Dict[str, np.ndarray], np.ndarray, np.ndarray, List[str]]:
    r = _tidra.evaluate_columns(names, [_strided(c) for c in columns], constraints, stages, threads, strict, rows)
    if isinstance(r, tuple):
        _, row, cause = r
        raise ValueError(f"row {label(row)}: {cause}")
    return r["values"], r["failed"], r["cause_of"], r["causes"]


def _warn_failed(failed, cause_of, causes, rows: int, label) -> None:
    if len(failed):
        _warn(f"{len(failed)} of {rows} rows could not be evaluated (their limits are NaN); "
              f"the first, row {label(int(failed[0]))}: {causes[int(cause_of[0])]}")


def _error_column(rows: int, failed, cause_of, causes) -> np.ndarray:
    error = np.full(rows, None, dtype=object)
    if len(failed):
        error[failed] = np.asarray(causes, dtype=object)[cause_of]
    return error


def _stage_arrays(values, failed, rows: int, pandas: bool):
    """The year index and the flags with their missing rows: nullable for pandas, masked for numpy."""
    out = {}
    mask = np.zeros(rows, dtype=bool)
    mask[failed] = True
    pd = _pandas() if pandas else None
    for n in STAGE_NAMES + FLAG_NAMES:
        v = values[n]
        if n == "y" or n in FLAG_NAMES:
            dtype = np.int64 if n == "y" else np.bool_
            data = v.astype(dtype)
            if pd is not None:
                v = pd.arrays.IntegerArray(data, mask.copy()) if n == "y" else pd.arrays.BooleanArray(data, mask.copy())
            else:
                v = np.ma.MaskedArray(data, mask=mask.copy())
        out[n] = v
    return out


def _one_season_result(result: Dict[str, Any], strict: bool) -> Dict[str, Any]:
    error = result["error"]
    if error is not None:
        if strict:
            raise ValueError(f"row 0: {error}")
        _warn(f"the season could not be evaluated (its limits are NaN): {error}")
    return result


def _season_items(survey: Any):
    """The (name, value) pairs of one season, or None if `survey` is not one season."""
    pd = _pandas()
    if pd is not None and isinstance(survey, pd.Series):
        return list(survey.items())
    if isinstance(survey, Mapping) and survey and all(
            not isinstance(v, (list, tuple, np.ndarray, Mapping)) and not (pd is not None and isinstance(v, pd.Series))
            for v in survey.values()):
        return list(survey.items())
    return None


def _names(keys) -> List[str]:
    names = []
    for n in keys:
        if not isinstance(n, str):
            raise TypeError(f"the survey's columns must be named by strings; {n!r} is a {type(n).__name__}")
        names.append(n)
    return names


def tac(survey: Any, constraints: Optional[Mapping[str, float]] = None, *, stages: bool = False, threads: int = 1,
        on_failure: str = "warn") -> Any:
    """The nine limits of every season.

    Parameters
    ----------
    survey : DataFrame, Series, mapping, or xarray.Dataset
        The seasons. A DataFrame has one row per season; a Series, or a
        mapping name -> number, is one season; a mapping name -> array-like
        holds columns (scalars are broadcast against the arrays, and arrays
        of any number of dimensions against each other); a Dataset's
        variables are broadcast over their dimensions (simulation x year,
        say). The 12 survey inputs must be there. A column named after a
        constraint overrides `constraints` for its row; any other column is
        a key, carried through. Names are taken as tidra-batch takes its
        header: blanks around a name do not count (``"beta "`` is beta), and
        R's spelling ``avgw_a.1.`` (``avgw_a.2.``) is ``avgw_a[1]``
        (``avgw_a[2]``); the result keeps the caller's names. A name that
        differs from an input only in case, ``avgw_a`` without its index, a
        name one character away from exactly one input, an input under two
        spellings, or a key named like a column of the result is refused,
        as tidra-batch refuses it.
    constraints : mapping or Series, optional
        The constraints, name -> number (as :func:`read_constraints` gives
        them), one set for every season; None when the survey's columns
        hold them all.
    stages : bool, default False
        Also the stage values and the exceptional-circumstances flags, as
        ``tidra-batch --stages`` gives them: the year index ``y`` (Int64),
        the stage values and the flags (boolean), missing where a season
        failed.
    threads : int, default 1
        The seasons are split into that many blocks, evaluated at once
        (1 to 4096); the result is the same for any number.
    on_failure : {"warn", "raise"}, default "warn"
        A season that cannot be evaluated (a missing or infinite input, a
        divisor that is zero, a year outside the indices) has NaN limits and
        its cause in ``error``, with one :class:`TidraWarning` for the call;
        with "raise", the first such season (the lowest row) raises
        ValueError naming its row.

    Returns
    -------
    DataFrame, dict or xarray.Dataset
        Every column given, in its place, then the nine limits (``TAC_s``,
        ``TAC1_a``, ``TAC2_a``, ``TAC3_a``, ``TAC_add_a``, ``TAB1``,
        ``TAB2``, ``TAB3``, ``TAB_add``), the stages if asked, and
        ``error`` (None where the season was evaluated). A DataFrame for a
        DataFrame (its index kept), a dict of scalars for one season, a
        dict of arrays of the survey's shape for a mapping of arrays, a
        Dataset with the survey's coordinates for a Dataset. A Dataset
        whose inputs are dask arrays gives a Dataset of dask arrays, each
        chunk evaluated when computed (the same bits as in memory); a
        chunk's failed seasons warn, or with ``on_failure="raise"`` raise,
        then.

    Raises
    ------
    TypeError
        A column or constraint that is not numeric, an argument of the wrong kind.
    ValueError
        A missing survey input, a name refused, a duplicated column, columns
        whose shapes do not match, a missing or non-finite constraint, a bad
        ``threads`` or ``on_failure``; with ``on_failure="raise"``, the first
        season that could not be evaluated.

    Examples
    --------
    >>> k = read_constraints("examples/normal-season/TIDRA_Constraints.dat")   # doctest: +SKIP
    >>> s = read_survey("examples/normal-season/TIDRA_Survey.dat")             # doctest: +SKIP
    >>> tac(s, k)["TAC3_a"]                                                    # doctest: +SKIP
    422.5
    """
    # One season as a dict of floats: straight to the C++, the common case of
    # a simulation that calls once a season.
    if type(survey) is dict and stages is False and threads == 1 and type(threads) is int and \
            (constraints is None or type(constraints) is dict) and (on_failure == "warn" or on_failure == "raise"):
        result = _tidra.evaluate_season(survey, constraints)
        if result is not None:
            return _one_season_result(result, on_failure == "raise")
    # One season as a Series of floats (a row of a DataFrame): the same way.
    elif stages is False and threads == 1 and type(threads) is int and _is_float_series(survey) and \
            (constraints is None or type(constraints) is dict) and (on_failure == "warn" or on_failure == "raise"):
        season = dict(zip(survey.index.tolist(), survey.to_numpy().tolist()))
        if len(season) == len(survey):
            result = _tidra.evaluate_season(season, constraints)
            if result is not None:
                return _one_season_result(result, on_failure == "raise")
    return _tac(survey, constraints, stages, threads, on_failure)


def _is_float_series(survey) -> bool:
    pd = _PANDAS
    return pd is not None and type(survey) is pd.Series and survey.dtype == np.float64


evaluate = tac


def _tac(survey, constraints, stages, threads, on_failure):
    stages = _flag(stages, "stages")
    threads = _threads(threads)
    strict = _on_failure(on_failure)
    pairs = _constraint_pairs(constraints)
    pd = _pandas()
    xr = _xarray()
    if xr is not None and isinstance(survey, xr.Dataset):
        return _provenance(_tac_dataset(survey, pairs, stages, threads, strict), pairs)
    if pd is not None and isinstance(survey, pd.DataFrame):
        return _provenance(_tac_frame(survey, pairs, stages, threads, strict), pairs)
    season = _season_items(survey)
    if season is not None:
        names = _names(k for k, _ in season)
        # The inputs by the one classification of tidra-batch and R: "beta " and
        # "avgw_a.1." (R's spelling of avgw_a[1]) are inputs, not keys.
        roles = _tidra.check_columns(names, stages)
        columns = {n: np.array([_number(v, n)]) for (n, v), r in zip(season, roles) if r != _KEY}
        inputs = [n for n, r in zip(names, roles) if r != _KEY]
        values, failed, cause_of, causes = _run(inputs, [columns[n] for n in inputs], 1, pairs, stages, threads,
                                                strict, lambda row: row)
        out = dict(season)
        for n in LIMIT_NAMES:
            out[n] = float(values[n][0])
        if stages:
            ok = not len(failed)
            for n in STAGE_NAMES + FLAG_NAMES:
                v = values[n][0]
                out[n] = (int(v) if n == "y" else bool(v) if n in FLAG_NAMES else float(v)) if ok else \
                    (None if n == "y" or n in FLAG_NAMES else math.nan)
        out["error"] = causes[int(cause_of[0])] if len(failed) else None
        return _one_season_result(out, strict)
    if isinstance(survey, Mapping):
        return _tac_arrays(survey, pairs, stages, threads, strict)
    if isinstance(survey, np.ndarray):
        raise TypeError("survey must name its columns: a DataFrame, a mapping name -> array, or an xarray "
                        f"Dataset, not an unnamed array of shape {survey.shape}")
    raise TypeError("survey must be a DataFrame, a Series, a mapping name -> number or array-like, or an xarray "
                    f"Dataset, not {type(survey).__name__}")


def _provenance(result, pairs):
    """A table's result says what made it: tidra's version and the constraints given (None: the survey's columns)."""
    result.attrs["tidra_version"] = __version__
    result.attrs["constraints"] = dict(pairs) if pairs else None
    return result


def _tac_frame(frame, pairs, stages, threads, strict):
    pd = _pandas()
    given = list(frame.items())  # (name, Series) once: cheaper than a lookup per column
    names = _names(n for n, _ in given)
    roles = _tidra.check_columns(names, stages)
    rows = len(frame)
    inputs = [(n, v) for (n, v), r in zip(given, roles) if r != _KEY]
    columns = [_column(n, v) for n, v in inputs]
    index = frame.index
    # A row by its index label; where rows share a label, by its position
    # too, so that the row named is one row.
    if index.is_unique:
        label = lambda row: index[row]
    else:
        label = lambda row: f"{row} (index label {index[row]!r})"
    values, failed, cause_of, causes = _run([n for n, _ in inputs], columns, rows, pairs, stages, threads, strict,
                                            label)
    _warn_failed(failed, cause_of, causes, rows, label)
    # The caller's columns as they are (numpy's arrays, or pandas' own for
    # the nullable, categorical and other extension types), then ours.
    out = {n: v.array if isinstance(v.dtype, pd.api.extensions.ExtensionDtype) else v.to_numpy() for n, v in given}
    for n in LIMIT_NAMES:
        out[n] = values[n]
    if stages:
        out.update(_stage_arrays(values, failed, rows, True))
    out["error"] = _error_column(rows, failed, cause_of, causes)
    return pd.DataFrame(out, index=index, copy=False)


def _tac_arrays(survey, pairs, stages, threads, strict):
    names = _names(survey.keys())
    roles = _tidra.check_columns(names, stages)
    inputs = [n for n, r in zip(names, roles) if r != _KEY]
    columns = {}
    for n in inputs:
        v = survey[n]
        columns[n] = _column(n, v) if not np.isscalar(v) and np.ndim(v) > 0 else np.asarray(_number(v, n))
    try:
        shape = np.broadcast_shapes(*[c.shape for c in columns.values()])
    except ValueError:
        shapes = ", ".join(f"{n} {columns[n].shape}" for n in inputs if columns[n].ndim > 0)
        raise ValueError(f"the survey's columns do not have the same length (or shapes that broadcast): {shapes}") \
            from None
    rows = int(np.prod(shape))
    label = (lambda row: row) if len(shape) <= 1 else (lambda row: tuple(int(i) for i in np.unravel_index(row, shape)))
    flat = [np.broadcast_to(columns[n], shape).reshape(-1) if columns[n].shape != shape or columns[n].ndim != 1
            else columns[n] for n in inputs]
    values, failed, cause_of, causes = _run(inputs, flat, rows, pairs, stages, threads, strict, label)
    _warn_failed(failed, cause_of, causes, rows, label)
    out = {}
    for n, r in zip(names, roles):
        v = survey[n]
        out[n] = v if r == _KEY or isinstance(v, np.ndarray) else np.asarray(v)
    for n in LIMIT_NAMES:
        out[n] = values[n].reshape(shape)
    if stages:
        for n, v in _stage_arrays(values, failed, rows, False).items():
            out[n] = v.reshape(shape)
    out["error"] = _error_column(rows, failed, cause_of, causes).reshape(shape)
    return out


def _tac_dataset(ds, pairs, stages, threads, strict):
    xr = _xarray()
    names = _names(ds.data_vars)
    roles = _tidra.check_columns(names, stages)
    inputs = [n for n, r in zip(names, roles) if r != _KEY]
    if any(ds[n].chunks is not None for n in inputs):
        return _tac_dataset_lazy(ds, inputs, pairs, stages, threads, strict)
    arrays = xr.broadcast(*[ds[n] for n in inputs]) if inputs else []
    dims = arrays[0].dims if arrays else ()
    shape = arrays[0].shape if arrays else ()
    rows = int(np.prod(shape))
    coords = {d: ds[d].values for d in dims if d in ds.coords}

    def label(row):
        at = np.unravel_index(row, shape)
        return ", ".join(f"{d}={coords[d][i] if d in coords else i}" for d, i in zip(dims, at))

    columns = [_column(n, a.transpose(*dims).values).reshape(-1) for n, a in zip(inputs, arrays)]
    values, failed, cause_of, causes = _run(inputs, columns, rows, pairs, stages, threads, strict, label)
    _warn_failed(failed, cause_of, causes, rows, label)
    out = ds.copy()
    for n in LIMIT_NAMES:
        out[n] = (dims, values[n].reshape(shape))
    if stages:
        for n, v in _stage_arrays(values, failed, rows, False).items():
            # A Dataset holds numpy arrays: the year index as floats and the
            # flags as objects (True, False, None), missing where a season failed.
            if isinstance(v, np.ma.MaskedArray):
                v = v.astype(np.float64).filled(np.nan) if n == "y" else \
                    np.where(np.ma.getmaskarray(v), None, v.data.astype(object))
            out[n] = (dims, np.asarray(v).reshape(shape))
    out["error"] = (dims, _error_column(rows, failed, cause_of, causes).reshape(shape))
    return out


def _tac_dataset_lazy(ds, inputs, pairs, stages, threads, strict):
    """A Dataset whose inputs are dask arrays: a Dataset of dask arrays, each chunk
    evaluated when it is computed, as an eager call evaluates its seasons."""
    xr = _xarray()
    # The inputs' types are known before any chunk is computed: refused now, as eagerly.
    for n in inputs:
        _column(n, np.empty(0, dtype=ds[n].dtype))
    arrays = xr.broadcast(*[ds[n] for n in inputs])
    dims = arrays[0].dims
    arrays = [a.transpose(*dims) for a in arrays]
    coords = {d: ds[d].values for d in dims if d in ds.coords}
    # Each chunk learns where it lies from the seasons' positions along each
    # dimension, chunked as the inputs are, so that a failed season is named
    # by its coordinates in the whole Dataset.
    positions = [xr.DataArray(np.arange(ds.sizes[d]), dims=(d,)) for d in dims]
    outputs = list(LIMIT_NAMES) + (list(STAGE_NAMES + FLAG_NAMES) if stages else []) + ["error"]
    dtypes = [np.float64 if n in LIMIT_NAMES or n in STAGE_NAMES or n == "y" else object for n in outputs]

    def chunk(*blocks):
        values_in, at = blocks[:len(inputs)], blocks[len(inputs):]
        shape = np.broadcast_shapes(*[b.shape for b in blocks])
        rows = int(np.prod(shape))
        index = [np.broadcast_to(a, shape).reshape(-1) for a in at]

        def label(row):
            return ", ".join(f"{d}={coords[d][i[row]] if d in coords else i[row]}" for d, i in zip(dims, index))

        columns = [np.broadcast_to(_column(n, b), shape).reshape(-1) for n, b in zip(inputs, values_in)]
        values, failed, cause_of, causes = _run(inputs, columns, rows, pairs, stages, threads, strict, label)
        if len(failed):
            _warn(f"{len(failed)} of the {rows} rows of a chunk could not be evaluated (their limits are NaN); "
                  f"the first, row {label(int(failed[0]))}: {causes[int(cause_of[0])]}")
        out = [values[n].reshape(shape) for n in LIMIT_NAMES]
        if stages:
            for n, v in _stage_arrays(values, failed, rows, False).items():
                if isinstance(v, np.ma.MaskedArray):
                    v = v.astype(np.float64).filled(np.nan) if n == "y" else \
                        np.where(np.ma.getmaskarray(v), None, v.data.astype(object))
                out.append(np.asarray(v).reshape(shape))
        out.append(_error_column(rows, failed, cause_of, causes).reshape(shape))
        return tuple(out)

    results = xr.apply_ufunc(chunk, *arrays, *positions, dask="parallelized", output_dtypes=dtypes,
                             output_core_dims=[()] * len(outputs))
    out = ds.copy()
    for n, r in zip(outputs, results):
        out[n] = r.transpose(*dims)
    return out


# ----- the two data files -----------------------------------------------------------

def _read(reader, path, what):
    values, warns = reader(_path(path, what))
    for w in warns:
        _warn(w)
    return dict(values)


def read_constraints(path: PathLike) -> Dict[str, float]:
    """The constraints of a ``TIDRA_Constraints.dat``, read as tidra reads it.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The file.

    Returns
    -------
    dict
        The constraints, name -> float, in the file's order.

    Raises
    ------
    ValueError
        The file cannot be read, or a number in it cannot (tidra's message).

    Warns
    -----
    TidraWarning
        What tidra's reader points out (characters after a number, numbers left after the last).
    """
    return _read(_tidra.read_constraints, path, "path")


def read_survey(path: PathLike) -> Dict[str, float]:
    """The survey inputs of a ``TIDRA_Survey.dat``, read as tidra reads it.

    Parameters
    ----------
    path : str, bytes or os.PathLike
        The file.

    Returns
    -------
    dict
        The 12 survey inputs, name -> float, in the file's order.

    Raises
    ------
    ValueError
        The file cannot be read, or a number in it cannot (tidra's message).

    Warns
    -----
    TidraWarning
        What tidra's reader points out.
    """
    return _read(_tidra.read_survey, path, "path")


# ----- explain ------------------------------------------------------------------------

class Explanation:
    """Why each limit of one season is what it is (the record of ``tidra-explain``).

    Attributes
    ----------
    ok : bool
        Whether the season was evaluated.
    error : str or None
        Why not.
    limits : dict
        The nine limits by name, in the order of ``TAC.out`` (NaN when not evaluated).
    flags : dict
        The four exceptional-circumstances flags (None when not evaluated).
    stages : list of dict
        One per stage of each limit: ``limit``, ``label``, ``stage``, ``value``, ``applies``, ``why``,
        ``decides`` (the stage that decided the limit, from the rules' record: one per limit).
    season : dict or None
        ``y``, ``gamma``, ``r_y``, ``Delta``, ``EC_a + Delta``.
    biomass : list of dict
        One per biomass and threshold: ``biomass``, ``value``, ``threshold``, ``threshold_value``,
        ``side`` ("below", "at" or "above").
    warnings : list of str
        The reader's warnings (with a directory).
    document : dict
        The ``tidra-explain --json`` document.
    """

    __slots__ = ("ok", "error", "limits", "flags", "stages", "season", "biomass", "warnings", "document")

    def __init__(self, fields: Dict[str, Any]):
        self.ok: bool = fields["ok"]
        self.error: Optional[str] = fields["error"]
        self.limits: Dict[str, float] = dict(zip(LIMIT_NAMES, fields["limits"]))
        self.flags: Dict[str, Optional[bool]] = dict(zip(FLAG_NAMES, fields["flags"]))
        keys = ("limit", "label", "stage", "value", "applies", "why", "decides")
        self.stages: List[Dict[str, Any]] = [dict(zip(keys, s)) for s in fields["stages"]]
        s = fields["season"]
        self.season: Optional[Dict[str, float]] = None if s is None else dict(
            zip(("y", "gamma", "r_y", "Delta", "EC_a + Delta"), s))
        keys = ("biomass", "value", "threshold", "threshold_value", "side")
        self.biomass: List[Dict[str, Any]] = [dict(zip(keys, b)) for b in fields["biomass"]]
        self.warnings: List[str] = list(fields["warnings"])
        self.document: Dict[str, Any] = json.loads(fields["json"])

    def to_frame(self):
        """The stages as a DataFrame, one row per stage of each limit (needs pandas)."""
        pd = _pandas()
        if pd is None:
            raise ImportError("Explanation.to_frame needs pandas")
        return pd.DataFrame(self.stages, columns=["limit", "label", "stage", "value", "applies", "why", "decides"])

    def summary(self) -> "ExplanationSummary":
        """The reason of each deciding stage, in the procedure's words, and where each biomass lies against its
        thresholds: what R's ``summary()`` of an explanation gives, printed the same way."""
        keys = ("limit", "label", "stage", "value", "why")
        deciding = [{k: s[k] for k in keys} for s in self.stages if s["decides"]] if self.ok else []
        return ExplanationSummary(self.ok, self.error, deciding, [dict(b) for b in self.biomass], dict(self.flags))

    def __repr__(self) -> str:
        if not self.ok:
            lines = [f"<tidra.Explanation: the season could not be evaluated: {self.error}"]
        else:
            lines = ["<tidra.Explanation of one season:"]
            deciding = {s["limit"]: s["stage"] for s in self.stages if s["decides"]}
            labels = {s["limit"]: s["label"] for s in self.stages}
            width = max(len(labels[n]) for n in LIMIT_NAMES)
            for n in LIMIT_NAMES:
                lines.append(f"  {labels[n]:<{width}}  {self.limits[n]:>10.6g}  decided by the {deciding[n]}")
            s = self.season
            # The season's own values, the same as R's print shows.
            lines.append(f"  y {s['y']}, gamma {s['gamma']:.6g}, r_y {s['r_y']:.6g}, Delta {s['Delta']:.6g}, "
                         f"EC_a + Delta {s['EC_a + Delta']:.6g}")
            ec = [n for n, v in self.flags.items() if v]
            lines.append("  exceptional circumstances: " + (", ".join(ec) if ec else "none"))
        for w in self.warnings:
            lines.append(f"  warning: {w}")
        return "\n".join(lines) + ">"


def _shown_number(v: float) -> str:
    """A number as the report shows it: six significant digits."""
    return "NA" if v is None or (isinstance(v, float) and math.isnan(v)) else f"{v:.6g}"


class ExplanationSummary:
    """The reasons of an explanation (:meth:`Explanation.summary`): R's ``summary()`` of one.

    Attributes
    ----------
    ok : bool
        Whether the season was evaluated.
    error : str or None
        Why not.
    deciding : list of dict
        The stage that decided each limit, the limits in the rules' order (as :attr:`Explanation.stages`):
        ``limit``, ``label``, ``stage``, ``value``, ``why``.
    biomass : list of dict
        The biomasses against their thresholds, as :attr:`Explanation.biomass`.
    flags : dict
        The four exceptional-circumstances flags.

    ``str()`` (and ``repr()``) gives the lines R prints: each limit with its deciding stage and the reason,
    then the biomasses against their thresholds.
    """

    __slots__ = ("ok", "error", "deciding", "biomass", "flags")

    def __init__(self, ok, error, deciding, biomass, flags):
        self.ok: bool = ok
        self.error: Optional[str] = error
        self.deciding: List[Dict[str, Any]] = deciding
        self.biomass: List[Dict[str, Any]] = biomass
        self.flags: Dict[str, Optional[bool]] = flags

    def lines(self, width: Optional[int] = None) -> List[str]:
        """The printed lines, the reasons wrapped to `width` (the terminal's, less 4, at least 40)."""
        import shutil
        import textwrap
        if not self.ok:
            return ["A season tidra could not evaluate:", f"  {self.error}"]
        if width is None:
            width = max(40, shutil.get_terminal_size((80, 24)).columns - 4)
        out = []
        for d in self.deciding:
            out.append(f"{d['label']} ({d['limit']}) = {_shown_number(d['value'])}: {d['stage']}")
            out.extend(textwrap.wrap(d["why"], width=width, initial_indent="    ", subsequent_indent="    ",
                                     break_long_words=False, break_on_hyphens=False))
        if self.biomass:
            out.append("The biomasses against their thresholds:")
            out.extend(f"  {b['biomass']} {_shown_number(b['value'])} is {b['side']} {b['threshold']} "
                       f"{_shown_number(b['threshold_value'])}" for b in self.biomass)
        return out

    def __str__(self) -> str:
        return "\n".join(self.lines())

    __repr__ = __str__


def explain(survey: Any = None, constraints: Optional[Mapping[str, float]] = None, *,
            directory: Optional[PathLike] = None, on_failure: str = "warn") -> Explanation:
    """Why each limit of one season is what it is.

    Parameters
    ----------
    survey : mapping, Series or one-row DataFrame, optional
        The season: the survey inputs, and constraints that override
        `constraints` (keys are left aside). A row of :func:`tac`'s result
        (``r.iloc[i]``, ``r.iloc[[i]]``) is the season it evaluated, with
        the row's own constraints; its limits, stage columns and ``error``
        are keys here.
    constraints : mapping or Series, optional
        The constraints, as for :func:`tac`.
    directory : str, bytes or os.PathLike, optional
        A working directory, read as tidra-explain reads it, in place of
        `survey` and `constraints`.
    on_failure : {"warn", "raise"}, default "warn"
        A season that cannot be evaluated (or a directory that cannot be
        read) gives an Explanation with ``ok`` False and its ``error``, and
        a :class:`TidraWarning`; with "raise", a ValueError.

    Returns
    -------
    Explanation
        The stages of each limit with the deciding one, the season's
        values, the biomasses against their thresholds, the reader's
        warnings, and the JSON document of ``tidra-explain --json``
        (``document``).

    Warns
    -----
    TidraWarning
        With a directory, each of the reader's warnings (also kept in
        ``warnings``); a season that cannot be explained, as above.
    """
    strict = _on_failure(on_failure)
    if directory is not None:
        if survey is not None or constraints is not None:
            raise ValueError("give a season or a directory, not both")
        e = Explanation(_tidra.explain_directory(_path(directory, "directory")))
        # The reader's warnings, kept in the explanation, are warned too, as
        # read_constraints and read_survey warn them (and R's explain).
        for w in e.warnings:
            _warn(w)
    else:
        pd = _pandas()
        if pd is not None and isinstance(survey, pd.DataFrame):
            if len(survey) != 1:
                raise ValueError(f"explain takes one season; the DataFrame has {len(survey)} rows "
                                 "(pick one with df.iloc[[i]] or df.iloc[i])")
            survey = survey.iloc[0]
        season = _season_items(survey) if survey is not None else None
        if season is None:
            raise TypeError("survey must be one season: a mapping name -> number, a Series or a one-row DataFrame")
        names = _names(k for k, _ in season)
        pairs = _season_pairs(names, season)
        e = Explanation(_tidra.explain_season(pairs, _constraint_pairs(constraints)))
    if not e.ok:
        if strict:
            raise ValueError(e.error)
        _warn(f"the season could not be explained: {e.error}")
    return e


def _season_pairs(names: List[str], season) -> List[Tuple[str, float]]:
    """The inputs of one season, and the names refused as surely meant for one (passed on for the C++ to say
    why); its keys left aside."""
    return [(n, _number(v, n)) for n, (_, v) in zip(names, season) if _tidra.column_role(n) != _KEY]


# ----- tac_curve ----------------------------------------------------------------------

def tac_curve(survey: Any, input: str, from_: float, to: float, steps: int = 100,
              constraints: Optional[Mapping[str, float]] = None, *, threads: int = 1) -> Any:
    """The limits of one season as one input is swept, refined as tidra-curve refines its chart.

    Parameters
    ----------
    survey : mapping, Series or one-row DataFrame
        The season, as for :func:`explain`.
    input : str
        The input to sweep: a survey input but ``current_y``, or a constraint.
    from_, to : float
        The first and the last value (finite, `from_` below `to`).
    steps : int, default 100
        Equal steps from `from_` to `to` (1 to 1000000): steps + 1 points of the grid.
    constraints : mapping or Series, optional
        The constraints, as for :func:`tac`.
    threads : int, default 1
        Accepted as in :func:`tac` (1 to 4096); the sweep runs on one thread.

    Returns
    -------
    DataFrame (a dict of arrays without pandas)
        One row per point, in order of the input: the input's value (a
        column named after it), the nine limits, ``refined`` (a point added
        between two of the grid: at a breakpoint, or a jump drawn as two
        points at one place) and ``error``. ``attrs`` (the dict's key
        ``"attrs"`` without pandas) holds ``input``, ``thresholds`` (label
        -> value), ``own`` (the season's own value of the input), and the
        words :func:`plot_curve` names the input by (``title_words``,
        ``description``).
    """
    _threads(threads)
    if not isinstance(input, str):
        raise TypeError(f"input must be an input's name, not {type(input).__name__}")
    pd = _pandas()
    # tac() and explain() take the constraints second; here they follow
    # steps, and a mapping in the place of steps is surely them.
    if isinstance(steps, Mapping) or (pd is not None and isinstance(steps, pd.Series)):
        raise TypeError("steps must be a whole number from 1 to 1000000, not the constraints: tac_curve() takes them "
                        "by name, after steps (constraints=k)")
    if isinstance(steps, (bool, np.bool_)) or not isinstance(steps, numbers.Integral):
        raise TypeError(f"steps must be a whole number, not {type(steps).__name__}")
    if pd is not None and isinstance(survey, pd.DataFrame):
        if len(survey) != 1:
            raise ValueError(f"tac_curve takes one season; the DataFrame has {len(survey)} rows")
        survey = survey.iloc[0]
    season = _season_items(survey) if survey is not None else None
    if season is None:
        raise TypeError("survey must be one season: a mapping name -> number, a Series or a one-row DataFrame")
    names = _names(k for k, _ in season)
    pairs = _season_pairs(names, season)
    r = _tidra.curve(pairs, _constraint_pairs(constraints), input, _number(from_, "from_"), _number(to, "to"),
                     int(steps))
    attrs = {"input": input, "thresholds": dict(r["thresholds"]), "own": r["own"],
             "title_words": r["title_words"], "description": r["description"]}
    columns = dict(r["columns"])
    columns["error"] = np.asarray(columns["error"], dtype=object)
    if pd is None:
        columns["attrs"] = attrs
        return columns
    frame = pd.DataFrame(columns)
    frame.attrs.update(attrs)
    return frame


from .study import performance, tac_step  # noqa: E402  (the study's bookkeeping, built on tac)
from .plot import plot_curve  # noqa: E402  (matplotlib itself is imported when a curve is drawn)
from .grid import tac_grid  # noqa: E402  (two inputs swept over a grid)
