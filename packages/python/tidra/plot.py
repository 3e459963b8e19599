"""The figure of a curve of :func:`tidra.tac_curve`, drawn with matplotlib as R's
``plot()`` of a curve draws it: tidra-curve's colours, widths and dash
patterns, the thresholds labelled with their values above the data, the
season's own value, the steps that failed crossed on the axis, the legend
beside the plot and the title wrapped to its width."""
from typing import Any, Optional, Sequence

import numpy as np

from . import _tidra

LIMIT_NAMES = tuple(_tidra.limit_names())
LIMIT_LABELS = tuple(_tidra.limit_labels())

# tidra-curve's styles (curve/chart.cpp), one for each limit in the order of
# TAC.out: its colours, its stroke widths in pixels (a pixel is 0.75 of a
# point) and its dash patterns in units of the line's width.
_COLOURS = ("#0072B2", "#D55E00", "#009E73", "#882255", "#000000", "#888822", "#117733", "#AA4499", "#666666")
_WIDTHS = (2.4, 3.6, 2.4, 2.6, 1.8, 2.4, 2.4, 2.6, 1.8)
_DASHES = (None, None, (4, 2), (1, 1), (6, 2, 1, 2), None, (4, 2), (1, 1), (6, 2, 1, 2))
_THRESHOLD = {"color": "#555555", "linewidth": 1.2 * 0.75, "linestyle": (0, (5, 4))}
_OWN = {"color": "#000000", "linewidth": 1.4 * 0.75, "linestyle": "-"}
_FAILED = "#B00020"
THRESHOLD_WORDS = "threshold of the rules"
OWN_WORDS = "this season"
FAILED_WORDS = "step not evaluated (a gap)"


def _number(v: float) -> str:
    """A number on the figure: six significant digits, as TAC.out has."""
    return f"{v:.6g}"


def _title(limits: Sequence[str], labels: Sequence[str]) -> str:
    """The title tidra-curve gives the same limits (a long list shortened to "Catch limits")."""
    tabs = [n.startswith("TAB") for n in limits]
    if list(limits) == ["TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"]:
        return "Sardine and anchovy TACs"
    if len(limits) > 1 and all(tabs):
        return "Sardine TABs"
    if len(limits) > 1 and all(not t and n != "TAC_s" for n, t in zip(limits, tabs)):
        return "Anchovy TACs"
    if len(limits) > 4:
        return "Catch limits"
    words = [labels[0]] + [w[0].lower() + w[1:] for w in labels[1:]]
    return words[0] if len(words) == 1 else ", ".join(words[:-1]) + " and " + words[-1]


def _wrapped(text: str, width: float, measure) -> str:
    """Words joined into lines no wider than WIDTH pixels."""
    lines = []
    for paragraph in text.split("\n"):
        current = ""
        for w in paragraph.split(" "):
            trial = f"{current} {w}" if current else w
            if current and measure(trial) > width:
                lines.append(current)
                current = w
            else:
                current = trial
        lines.append(current)
    return "\n".join(lines)


def plot_curve(curve: Any, limits: Sequence[str] = ("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"), legend: Any = True, *,
               ax: Optional[Any] = None, title: Optional[str] = None, xlabel: Optional[str] = None,
               ylabel: Optional[str] = None, xlim: Optional[Sequence[float]] = None,
               ylim: Optional[Sequence[float]] = None, color: Any = None, linewidth: Any = None,
               linestyle: Any = None) -> Any:
    """Draws a curve of :func:`tac_curve` with matplotlib, as R's ``plot()`` of a curve.

    Parameters
    ----------
    curve : DataFrame or dict
        What :func:`tac_curve` returned.
    limits : sequence of str
        The limits to draw, by name.
    legend : bool or str, default True
        True for the legend beside the plot (below it when the figure is too
        narrow for it beside), False for none, or a place inside the plot
        as matplotlib names it (``"lower right"``).
    ax : matplotlib Axes, optional
        The Axes to draw in; a new figure when None. A new figure's margins
        are made to hold the legend, the labels, the title and the notes.
    title, xlabel, ylabel : str, optional
        In place of the curve's own words.
    xlim, ylim : (float, float), optional
        The ranges shown.
    color, linewidth, linestyle : one value or a sequence, optional
        The curves' own, recycled over the limits (a linewidth in points).

    Returns
    -------
    matplotlib Axes
        The Axes drawn in.

    Raises
    ------
    ImportError
        matplotlib is not installed (Debian's ``python3-matplotlib``).
    ValueError
        A name that is not a limit, a legend that is not a place, or a curve
        none of whose points could be evaluated (naming the cause).
    """
    try:
        import matplotlib.pyplot as plt
        from matplotlib.lines import Line2D
        from matplotlib.transforms import blended_transform_factory, offset_copy
    except ImportError:
        raise ImportError("plot_curve draws with matplotlib, which is not installed (Debian's python3-matplotlib)") \
            from None
    limits = [limits] if isinstance(limits, str) else list(limits)
    for n in limits:
        if n not in LIMIT_NAMES:
            raise ValueError(f"\"{n}\" is not a limit; the limits are {', '.join(LIMIT_NAMES)}")
    inside_places = ("best", "upper right", "upper left", "lower left", "lower right", "right", "center left",
                     "center right", "lower center", "upper center", "center")
    if not (legend is True or legend is False or (isinstance(legend, str) and legend in inside_places)):
        raise ValueError("legend must be True (beside the plot), False (none) or a place inside it: "
                         + ", ".join(f'"{p}"' for p in inside_places))
    attrs = curve.attrs if hasattr(curve, "attrs") and not isinstance(curve, dict) else curve["attrs"]
    name = attrs["input"]
    xs = np.asarray(curve[name], dtype=np.float64)
    refined = np.asarray(curve["refined"], dtype=bool)
    error = list(curve["error"])
    ok = np.array([e is None for e in error])
    if not ok.any():
        raise ValueError(f"no point of the curve could be evaluated, so there is nothing to draw: {error[0]}")
    index = [LIMIT_NAMES.index(n) for n in limits]
    labels = [LIMIT_LABELS[i] for i in index]

    def recycled(given, own):
        if given is None:
            return list(own)
        given = [given] if isinstance(given, (str, int, float)) or (isinstance(given, tuple) and len(given) == 2
                                                                     and isinstance(given[1], tuple)) else list(given)
        return [given[k % len(given)] for k in range(len(own))]

    colours = recycled(color, [_COLOURS[i] for i in index])
    widths = recycled(linewidth, [_WIDTHS[i] * 0.75 for i in index])
    styles = recycled(linestyle, ["-" if _DASHES[i] is None else (0, _DASHES[i]) for i in index])
    tabs = [n.startswith("TAB") for n in limits]
    what = "TAB" if all(tabs) else "Catch limit" if any(tabs) else "TAC"
    description = attrs["description"]

    own_figure = ax is None
    if own_figure:
        fig, ax = plt.subplots()
    fig = ax.figure
    ys = np.column_stack([np.asarray(curve[n], dtype=np.float64) for n in limits])
    for k in range(len(limits)):
        ax.plot(xs, ys[:, k], color=colours[k], linewidth=widths[k], linestyle=styles[k], solid_capstyle="butt",
                dash_capstyle="butt", label=labels[k])
    ax.set_xlim(xlim if xlim is not None else (xs.min() - 0.04 * np.ptp(xs), xs.max() + 0.04 * np.ptp(xs)))
    finite = ys[ok][np.isfinite(ys[ok])]
    top = max(0.0, float(finite.max())) if finite.size else 1.0
    bottom = min(0.0, float(finite.min())) if finite.size else 0.0
    ax.set_ylim(ylim if ylim is not None else (bottom - 0.04 * (top - bottom), top + 0.04 * (top - bottom)))
    ax.set_xlabel(xlabel if xlabel is not None else f"{description[0].upper()}{description[1:]}, {name}")
    ax.set_ylabel(ylabel if ylabel is not None else what)

    thresholds = attrs["thresholds"]
    own = attrs["own"]
    lo, hi = float(xs.min()), float(xs.max())
    shown = {t: v for t, v in thresholds.items() if lo <= v <= hi}
    outside = {t: v for t, v in thresholds.items() if not lo <= v <= hi}
    own_inside = lo <= own <= hi
    failed = ~ok & ~refined
    for v in shown.values():
        ax.axvline(v, **_THRESHOLD)
    if own_inside:
        ax.axvline(own, **_OWN)
    on_axis = blended_transform_factory(ax.transData, ax.transAxes)
    if failed.any():
        ax.plot(xs[failed], np.zeros(int(failed.sum())), linestyle="none", marker="x", markersize=5,
                markeredgewidth=1.3 * 0.75, color=_FAILED, transform=on_axis, clip_on=False)
    # What the plot cannot show, said under it as tidra-curve's chart says it.
    notes = []
    if failed.any():
        notes.append(f"{int(failed.sum())} of {int((~refined).sum())} steps could not be evaluated; "
                     "the error column names the cause.")
    if not own_inside:
        notes.append(f"This season's {name}, {_number(own)}, lies outside the sweep.")
    if outside:
        notes.append("Outside the sweep: " + ", ".join(f"{t} = {_number(v)}" for t, v in outside.items()) + ".")

    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()

    def width_of(text, **kw):
        t = fig.text(0, 0, text, **kw)
        w = t.get_window_extent(renderer).width
        t.remove()
        return w

    # The labels of the thresholds and of the season's own value above the
    # data, each on the lowest row where it keeps clear of the others.
    marks = [(f"{t} = {_number(v)}", v, "#333333") for t, v in shown.items()]
    if own_inside:
        marks.append((f"this season: {_number(own)}", own, "#000000"))
    view = ax.get_xlim()
    marks = [m for m in marks if min(view) <= m[1] <= max(view)]
    box = ax.get_window_extent(renderer)
    rows, placed = [], []
    for text, v, _ in marks:
        at = box.x0 + (v - view[0]) / (view[1] - view[0]) * box.width
        w = width_of(text, fontsize=8)
        row = 0
        while any(r == row and abs(a - at) < (w + b) / 2 + 6 for r, a, b in placed):
            row += 1
        placed.append((row, at, w))
        rows.append(row)
    row_height = 11  # points
    for (text, v, colour), row in zip(marks, rows):
        ax.text(v, 1, text, transform=offset_copy(on_axis, fig=fig, y=3 + row * row_height, units="points"),
                ha="center", va="bottom", fontsize=8, color=colour, clip_on=False)
    label_rows = (max(rows) + 1) if rows else 0

    handles = ax.get_lines()[:len(limits)]
    keys = list(labels)
    if shown:
        handles.append(Line2D([], [], **_THRESHOLD))
        keys.append(THRESHOLD_WORDS)
    if own_inside:
        handles.append(Line2D([], [], **_OWN))
        keys.append(OWN_WORDS)
    if failed.any():
        handles.append(Line2D([], [], linestyle="none", marker="x", color=_FAILED, markeredgewidth=1.3 * 0.75))
        keys.append(FAILED_WORDS)
    widest = max(width_of(k, fontsize=8) for k in keys) + 60
    place = "none" if legend is False else "inside" if isinstance(legend, str) else \
        "beside" if widest <= 0.4 * fig.bbox.width else "below"
    if place == "inside":
        ax.legend(handles, keys, loc=legend, fontsize=8, frameon=False)
    elif place == "beside":
        ax.legend(handles, keys, loc="upper left", bbox_to_anchor=(1.02, 1), borderaxespad=0, fontsize=8,
                  frameon=False, handlelength=4)
    elif place == "below":
        per_row = max(1, int(box.width // widest))
        ax.legend(handles, keys, loc="upper left", bbox_to_anchor=(0, -0.18), borderaxespad=0, fontsize=8,
                  frameon=False, handlelength=4, ncol=per_row)
    note = ax.annotate("\n".join(notes), xy=(0, 0), xycoords=("axes fraction", ax.xaxis.label), xytext=(0, -4),
                       textcoords="offset points", ha="left", va="top", fontsize=8, color="#333333") \
        if notes else None
    words = title if title is not None else f"{_title(limits, labels)} against {attrs['title_words']}"
    heading = ax.set_title("", pad=6 + label_rows * row_height, fontweight="bold")
    # The title and the notes wrapped to the plot's width; a figure of its
    # own made to hold them, the labels and the legend (twice: the width
    # the title wraps to follows the margins).
    for _ in range(2 if own_figure else 1):
        width = ax.get_window_extent(renderer).width
        heading.set_text(_wrapped(words, width, lambda s: width_of(s, fontsize=heading.get_fontsize(),
                                                                     fontweight="bold")))
        if note is not None:
            note.set_text("\n".join(_wrapped(n, width, lambda s: width_of(s, fontsize=8)) for n in notes))
        if own_figure:
            fig.tight_layout()
            fig.canvas.draw()
    return ax
