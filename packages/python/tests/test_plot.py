import warnings

import pytest

import tidra

matplotlib = pytest.importorskip("matplotlib")
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


@pytest.fixture
def figure_size():
    """A new figure of the given size in inches (at 96 dots an inch), closed after the test."""
    def size(width, height):
        plt.rcParams["figure.figsize"] = (width, height)
        plt.rcParams["figure.dpi"] = 96
    saved = dict(plt.rcParams)
    yield size
    plt.close("all")
    plt.rcParams.update({k: saved[k] for k in ("figure.figsize", "figure.dpi")})


def layout(ax):
    """The drawn figure's boxes in pixels: the plot's, the legend's, the title's lines and the labels above."""
    fig = ax.figure
    fig.canvas.draw()
    r = fig.canvas.get_renderer()
    title = ax.title
    above = [t for t in ax.texts if t.get_va() == "bottom"]
    notes = [t for t in ax.texts if t.get_va() == "top"]
    legend = ax.get_legend()
    return {"figure": fig.bbox, "axes": ax.get_window_extent(r), "title": title.get_window_extent(r),
            "title_text": title.get_text(), "above": [(t.get_text(), t.get_window_extent(r)) for t in above],
            "notes": [t.get_text() for t in notes],
            "legend": None if legend is None else legend.get_window_extent(r),
            "keys": [] if legend is None else [t.get_text() for t in legend.get_texts()]}


def test_the_figure_keeps_its_legend_title_and_labels_clear_of_the_data_and_on_the_figure(normal, figure_size):
    s, k = normal
    cv = tidra.tac_curve(s, "Bobs_a", 0, 1000, 20, k)
    long = "Sardine and anchovy TACs as the survey of the anchovy changes, every other input as the season has it"
    for width, height in ((10, 6.25), (7, 4.6)):  # 960 pixels wide, and the vignette's size
        for limits in (("TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"), tidra.LIMIT_NAMES):
            figure_size(width, height)
            d = layout(tidra.plot_curve(cv, limits=limits, title=long))
            where = f"{width} x {height} in, {len(limits)} limits"
            fig, axes, lg = d["figure"], d["axes"], d["legend"]
            assert lg.x0 >= axes.x1 or lg.y1 <= axes.y0, where
            assert fig.x0 <= lg.x0 and lg.x1 <= fig.x1 and lg.y0 >= fig.y0, where
            assert d["keys"] == [tidra.plot.LIMIT_LABELS[tidra.LIMIT_NAMES.index(n)] for n in limits] + \
                ["threshold of the rules"]
            assert d["title_text"].replace("\n", " ") == long
            assert d["title"].width <= axes.width and d["title"].y1 <= fig.y1, where
            assert [t for t, _ in d["above"]] == ["EC_a = 300", "EC_a + Delta = 400"]
            assert all(box.y0 >= axes.y1 and box.y1 <= d["title"].y0 for _, box in d["above"]), where
            assert d["notes"] == ["This season's Bobs_a, 2100, lies outside the sweep."]
            plt.close("all")
    assert tidra.plot_curve(cv, legend=False).get_legend() is None
    with pytest.raises(ValueError, match='legend must be True \\(beside the plot\\), False \\(none\\) or a place'):
        tidra.plot_curve(cv, legend="outside")
    with pytest.raises(ValueError, match='"TAC9" is not a limit; the limits are TAC_s, TAC1_a'):
        tidra.plot_curve(cv, limits=["TAC9"])


def test_the_figure_takes_the_callers_line_styles_and_axes(normal, figure_size):
    s, k = normal
    cv = tidra.tac_curve(s, "Bobs_a", 0, 1000, 20, k)
    fig, ax = plt.subplots()
    got = tidra.plot_curve(cv, ax=ax, color=["red", "blue"], linewidth=1, linestyle="--", xlim=(200, 500))
    assert got is ax
    curves = ax.get_lines()[:4]
    assert [c.get_color() for c in curves] == ["red", "blue", "red", "blue"]
    assert [c.get_linewidth() for c in curves] == [1] * 4 and [c.get_linestyle() for c in curves] == ["--"] * 4
    assert ax.get_xlim() == (200, 500)


def test_the_figure_marks_the_failed_steps_and_the_seasons_own_value(normal, figure_size):
    s, k = normal
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tidra.TidraWarning)
        cv = tidra.tac_curve(s, "Bavg_a", -100, 2000, 21, k)
    figure_size(7, 4.6)
    ax = tidra.plot_curve(cv)
    d = layout(ax)
    crosses = [c for c in ax.get_lines() if c.get_marker() == "x"]
    assert len(crosses) == 1 and list(crosses[0].get_xdata()) == [0] and crosses[0].get_color() == "#B00020"
    assert d["keys"][4:] == ["this season", "step not evaluated (a gap)"]
    assert [t for t, _ in d["above"]] == ["this season: 1800"]
    assert d["notes"][0].replace("\n", " ") == "1 of 22 steps could not be evaluated; the error column names the cause."
    narrow = tidra.tac_curve(s, "Bobs_a", 350, 1000, 20, k)
    assert layout(tidra.plot_curve(narrow))["notes"] == [
        "This season's Bobs_a, 2100, lies outside the sweep.\nOutside the sweep: EC_a = 300."]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tidra.TidraWarning)
        none = tidra.tac_curve(s, "Bobs_a", 0, 1000, 4, {**k, "Bavg_a": 0.0})
    with pytest.raises(ValueError, match="no point of the curve could be evaluated, so there is nothing to draw: "
                                         "the initial anchovy TAC divides by Bavg_a"):
        tidra.plot_curve(none)
