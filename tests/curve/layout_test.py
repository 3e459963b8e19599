#!/usr/bin/python3
"""The charts of tidra-curve as headless Chromium renders them: on the
examples and on awkward seasons and options (exceptional circumstances,
steps that fail, extreme values, long labels, the smallest size), no two
texts overlap and none leaves the chart, every mark lies inside its axes,
no contour's tag sits on another contour line, the contour families are told
apart by colour and dash, and the line chart's legend is no wider than its
entries need.

The geometry is the browser's own (getBoundingClientRect of every text and
mark, read through the DevTools protocol).

usage: layout_test.py TIDRA_CURVE EXAMPLES_DIR [KEEP_DIR]
KEEP_DIR, when given, keeps the charts there for a look.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import devtools  # noqa: E402

curve, examples = sys.argv[1], sys.argv[2]
keep = sys.argv[3] if len(sys.argv) > 3 else None
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def numbers(path):
    return [line.split("#")[0].strip() for line in open(path) if line.split("#")[0].strip()]


def season(work, name, base, changes):
    """The example season `base` with some numbers replaced, by position (constraints 0-25, survey 26-37)."""
    d = os.path.join(work, name)
    os.makedirs(d)
    for file, offset in (("TIDRA_Constraints.dat", 0), ("TIDRA_Survey.dat", 26)):
        values = numbers(os.path.join(examples, base, file))
        for index, value in changes.items():
            if offset <= index < offset + len(values):
                values[index - offset] = value
        with open(os.path.join(d, file), "w") as f:
            f.write("\n".join(values) + "\n")
    return d


LONG = ("a label far longer than any default, as a working group might write it to say exactly what is "
        "shown, with its unit")

# name, base season, changes to it, arguments of tidra-curve
CASES = [
    ("docs-bobs-a", "normal-season", {}, ["Bobs_a", "--from", "0", "--to", "1000", "--steps", "200",
                                          "--units", "thousand t"]),
    ("docs-maxinc1-a", "normal-season", {}, ["maxinc1_a", "--from", "0", "--to", "300", "--steps", "150",
                                             "--units", "thousand t"]),
    ("docs-heat-map", "normal-season", {}, ["Bobs_a", "--from", "0", "--to", "2500", "--steps", "50", "--by",
                                            "NRecobs_a", "--by-from", "0", "--by-to", "800", "--by-steps", "40",
                                            "--units", "thousand t"]),
    # Both stocks in exceptional circumstances.
    ("low-biomass", "low-biomass-season", {}, ["Bobs_a", "--from", "0", "--to", "1000", "--steps", "200"]),
    ("low-biomass-bobs-s", "low-biomass-season", {}, ["Bobs_s", "--from", "0", "--to", "1500"]),
    ("low-biomass-heat-map", "low-biomass-season", {},
     ["Bobs_a", "--from", "0", "--to", "1200", "--steps", "48", "--by", "NRecobs_a", "--by-from", "0",
      "--by-to", "600", "--by-steps", "30"]),
    # Two thresholds 100 apart on a sweep of 3000, the season's value beside them.
    ("close-thresholds", "normal-season", {}, ["EC_a", "--from", "0", "--to", "3000", "--steps", "300"]),
    # All nine limits, the TABs with the sardine TAC among them, at the smallest size, with long texts.
    ("nine-limits-small", "normal-season", {},
     ["Bobs_s", "--from", "0", "--to", "3000", "--width", "640", "--height", "400", "--limits",
      "TAC_s,TAC1_a,TAC2_a,TAC3_a,TAC_add_a,TAB1,TAB2,TAB3,TAB_add", "--title", LONG, "--x-label", LONG,
      "--y-label", LONG, "--units", "thousand tonnes, wet weight", "--show-directory"]),
    ("tabs", "normal-season", {}, ["Bobs_a", "--from", "0", "--to", "1000", "--limits",
                                   "TAC_s,TAB1,TAB2,TAB3,TAB_add"]),
    # Bstar equal to EC_s: the steps at that biomass cannot be evaluated.
    ("failed-steps", "normal-season", {12: "400"}, ["Bobs_s", "--from", "0", "--to", "1000", "--steps", "10"]),
    # Extreme values: a sweep to 1e12, limits near the largest double.
    ("extreme-sweep", "normal-season", {}, ["Bobs_a", "--from", "0", "--to", "1e12", "--steps", "50"]),
    ("extreme-limits", "normal-season", {1: "1e300", 3: "1e300"}, ["Bobs_s", "--from", "0", "--to", "1e301"]),
    # Heat maps with the sardine contours, one with a region that cannot be evaluated, one at the smallest size
    # with every anchovy contour.
    ("sardine-heat-map", "low-biomass-season", {},
     ["Bobs_s", "--from", "0", "--to", "2000", "--steps", "40", "--by", "NRecobs_s", "--by-from", "0",
      "--by-to", "40", "--by-steps", "20", "--limits", "TAC_s"]),
    ("failing-heat-map", "normal-season", {12: "400"},
     ["Bobs_s", "--from", "0", "--to", "2000", "--steps", "40", "--by", "TAC_s_lastyear", "--by-from", "0",
      "--by-to", "600", "--by-steps", "20", "--limits", "TAC_s"]),
    ("small-heat-map", "low-biomass-season", {},
     ["Bobs_a", "--from", "0", "--to", "3000", "--steps", "60", "--by", "NRecobs_a", "--by-from", "0",
      "--by-to", "1500", "--by-steps", "60", "--width", "640", "--height", "400", "--title", LONG,
      "--units", "thousand tonnes, wet weight"]),
]


def check_chart(name, g, heat_map):
    full = {"left": 0, "top": 0, "right": g["width"], "bottom": g["height"]}
    texts = g["texts"]
    for t in texts:
        check(devtools.inside(t["box"], full), f"{name}: the text {t['text']!r} leaves the chart: {t['box']}")
    for i, a in enumerate(texts):
        for b in texts[i + 1:]:
            check(not devtools.overlap(a["box"], b["box"]),
                  f"{name}: the texts {a['text']!r} and {b['text']!r} overlap: {a['box']} {b['box']}")
    plot = g["plot"]
    # The curves may reach the clip's 3 pixels above and below the axes with their stroke; a dot, a cross
    # or a ringed point is centred inside; a vertical line runs up from the axis to its label above the plot.
    slack = {"curve": 5, "failed step": 4, "own limit": 5, "own point": 7}
    for m in g["marks"]:
        b = dict(m["box"])
        if m["kind"] == "vertical line":
            b["top"] = plot["top"]
        check(devtools.inside(b, plot, slack.get(m["kind"], 0.5)),
              f"{name}: a mark ({m['kind']}) outside the axes {plot}: {m['box']}")
    # A contour's tag on no other contour line, on no other tag and on no text but its own number.
    segments = {c["name"]: devtools.path_segments(c["d"]) for c in g["contours"]}
    for i, t in enumerate(g["tags"]):
        for other, segs in segments.items():
            if other == t["name"]:
                continue
            nearest = min((devtools.distance_to_segment((t["cx"], t["cy"]), s) for s in segs), default=1e9)
            check(nearest >= t["r"] + 1.5, f"{name}: tag of {t['name']!r} on the line of {other!r} ({nearest:.1f})")
        for u in g["tags"][i + 1:]:
            d = ((t["cx"] - u["cx"]) ** 2 + (t["cy"] - u["cy"]) ** 2) ** 0.5
            check(d >= t["r"] + u["r"] + 1, f"{name}: tags of {t['name']!r} and {u['name']!r} overlap")
        circle = {"left": t["cx"] - t["r"], "right": t["cx"] + t["r"], "top": t["cy"] - t["r"],
                  "bottom": t["cy"] + t["r"]}
        for x in texts:
            if x["group"].endswith("|contour-tag") and devtools.inside(x["box"], circle, 2):
                continue  # its own number
            check(not devtools.overlap(circle, x["box"]), f"{name}: tag of {t['name']!r} on the text {x['text']!r}")
    if heat_map:
        check(g["contours"], f"{name}: no contour")
        styles = {}
        for c in g["contours"]:
            styles.setdefault(c["family"], set()).add((c["colour"], c["dash"]))
        check(all(len(s) == 1 for s in styles.values()), f"{name}: a family drawn in two ways: {styles}")
        drawn = [next(iter(s)) for s in styles.values()]
        check(len(set(x[0] for x in drawn)) == len(drawn) and len(set(x[1] for x in drawn)) == len(drawn),
              f"{name}: two families in one colour or one dash: {styles}")
        legend = [t["text"] for t in texts]
        check(all(c["name"] in legend for c in g["contours"]), f"{name}: a contour not in the legend")
    else:
        # The legend's entries (not its wrapped notes) reach within 24 pixels of its right edge.
        box = g["legend"]
        widest = max(t["box"]["right"] for t in texts if devtools.inside(t["box"], box) and t["cls"] != "note")
        check(box["right"] - widest <= 24, f"{name}: the legend is {box['right'] - widest:.0f} pixels wider "
              f"than its widest entry")
        check(box["right"] - box["left"] <= 0.4 * g["width"] + 1, f"{name}: the legend takes "
              f"{(box['right'] - box['left']) / g['width']:.0%} of the chart's width")


work = tempfile.mkdtemp(prefix="tidra-curve-layout-")
try:
    with devtools.Browser() as browser:
        for name, base, changes, args in CASES:
            d = season(work, name, base, changes)
            svg = os.path.join(work, name + ".svg")
            r = subprocess.run([curve] + args + ["-d", d, "--svg", svg, "--csv", os.path.join(work, name + ".csv")],
                               capture_output=True, text=True, timeout=120)
            if not check(r.returncode in (0, 2), f"{name}: tidra-curve exit status {r.returncode}: {r.stderr}"):
                continue
            browser.open(svg)
            g = browser.evaluate(devtools.SVG_GEOMETRY)
            check_chart(name, g, "--by" in args)
            if keep:
                os.makedirs(keep, exist_ok=True)
                shutil.copy(svg, keep)
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAILED:", f)
print(f"{len(CASES)} charts laid out; {len(failures)} failed checks")
sys.exit(1 if failures else 0)
