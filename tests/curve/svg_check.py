"""The charts of tidra-curve parse as XML, for the examples and for working
directories whose names hold XML's special characters or bytes that are not
UTF-8, and carry their parts: title, axis labels, legend, the thresholds and
the season's value, each line at the place its label names; the options
given show in the chart; a jump of a limit is drawn as a vertical line at its
threshold; a heat map has a cell for every point of its grid, with the
values of the CSV, and its contour lines.

usage: svg_check.py TIDRA_CURVE EXAMPLES_DIR
"""
import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def chart(binary, workdir, directory, args):
    """Runs the tool on `directory` (bytes); returns the parsed chart and the CSV's rows."""
    out = os.path.join(workdir, b"chart.svg")
    table = os.path.join(workdir, b"c.csv")
    r = subprocess.run([os.fsencode(binary)] + [a.encode() for a in args] +
                       [b"-d", directory, b"--svg", out, b"--csv", table],
                       cwd=workdir, capture_output=True)
    check(r.returncode == 0, f"{directory!r} {args}: exit status {r.returncode}, {r.stderr!r}")
    with open(table, encoding="utf-8") as f:
        rows = list(csv.reader(f))
    return ET.parse(out).getroot(), rows  # raises on anything that is not well-formed XML


def text_of(element):
    return "".join(element.itertext())


def texts(root):
    return [text_of(t) for t in root.iter(SVG + "text")]


def by_id(root, name):
    return root.find(f".//*[@id='{name}']")


def lines_at_their_labels(root, what, expected):
    """The labelled vertical lines: `expected` maps each label to its group's class."""
    found = {}
    for g in root.iter(SVG + "g"):
        cls = g.get("class")
        if cls not in ("threshold", "own-value"):
            continue
        line, label = g.find(SVG + "line"), g.find(SVG + "text")
        check(line.get("x1") == line.get("x2") == g.get("data-x"), f"{what}: a line that is not vertical at its place")
        found[text_of(label)] = cls
    check(found == expected, f"{what}: lines {found}, expected {expected}")


def path_points(d):
    """The points of a path of M and L commands, with a flag for each that starts a piece."""
    points, tokens = [], d.replace("M", " M ").replace("L", " L ").split()
    i = 0
    while i < len(tokens):
        start = tokens[i] == "M"
        points.append((float(tokens[i + 1]), float(tokens[i + 2]), start))
        i += 3
    return points


def vertical_jumps(root, series, least):
    """The places where the curve of `series` rises or falls by more than
    `least` pixels within a hundredth of a pixel across."""
    g = root.find(f".//{SVG}g[@class='series'][@data-name='{series}']")
    points = path_points(g.find(SVG + "path").get("d"))
    return [a[0] for a, b in zip(points, points[1:])
            if not b[2] and abs(b[0] - a[0]) <= 0.01 and abs(b[1] - a[1]) > least]


def threshold_x(root, label):
    for g in root.iter(SVG + "g"):
        if g.get("class") == "threshold" and text_of(g.find(SVG + "text")) == label:
            return float(g.get("data-x"))
    return None


def main():
    binary, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="tidra-curve-svg-").encode()

    def season(name):
        directory = os.path.join(work, name.encode())
        if not os.path.isdir(directory):
            shutil.copytree(os.path.join(os.fsencode(examples), name.encode()), directory)
        return directory

    try:
        for name, args, expected, title in [
            ("normal-season", ["Bobs_a", "--from", "0", "--to", "4000", "--steps", "400"],
             {"EC_a = 300": "threshold", "EC_a + Delta = 400": "threshold", "this season: 2100": "own-value"},
             "Sardine and anchovy TACs against last year's anchovy survey biomass"),
            ("normal-season", ["Bobs_s", "--from", "0", "--to", "3000", "--steps", "300"],
             {"EC_s = 400": "threshold", "Bstar = 1200": "threshold", "this season: 1500": "own-value"},
             "Sardine and anchovy TACs against last year's sardine survey biomass"),
            ("low-biomass-season", ["Bobs_a", "--from", "0", "--to", "1000", "--steps", "200"],
             {"EC_a = 300": "threshold", "EC_a + Delta = 400": "threshold", "this season: 250": "own-value"},
             "Sardine and anchovy TACs against last year's anchovy survey biomass"),
            ("normal-season", ["NRecobs_s", "--from", "0", "--to", "40"],
             {"Crit_Rec = 17.38": "threshold", "this season: 20": "own-value"},
             "Sardine and anchovy TACs against this year's sardine recruitment"),
            ("normal-season", ["EC_a", "--from", "0", "--to", "3000", "--steps", "300"],
             {"Bobs_a - Delta = 2000": "threshold", "Bobs_a = 2100": "threshold", "this season: 300": "own-value"},
             "Sardine and anchovy TACs against the anchovy threshold of exceptional circumstances"),
            ("normal-season", ["beta", "--from", "0", "--to", "0.3", "--steps", "30"],
             {"this season: 0.12": "own-value"},
             "Sardine and anchovy TACs against the share of last year's sardine survey biomass taken as the TAC"),
        ]:
            root, rows = chart(binary, work, season(name), args)
            what = f"{name} {args[0]}"
            check(root.tag == SVG + "svg", f"{what}: root {root.tag}")
            check(text_of(root.find(SVG + "title")) == title, f"{what}: document title")
            check(text_of(by_id(root, "title")) == title, f"{what}: title {text_of(by_id(root, 'title'))!r}")
            check(text_of(by_id(root, "subtitle")) == "Every other input as the season has it", f"{what}: subtitle")
            check(text_of(by_id(root, "x-label")).endswith(f", {args[0]} (" + text_of(by_id(root, "x-label")).split(" (")[-1]),
                  f"{what}: x axis label {text_of(by_id(root, 'x-label'))!r}")
            check(text_of(by_id(root, "y-label")) == "TAC (as in the input files)", f"{what}: y axis label")
            check(by_id(root, "legend") is not None, f"{what}: no legend")
            names = [g.get("data-name") for g in root.iter(SVG + "g") if g.get("class") == "series"]
            check(names == ["TAC_s", "TAC1_a", "TAC2_a", "TAC3_a"], f"{what}: curves {names}")
            check(all(t.find("working directory") < 0 for t in texts(root)), f"{what}: names a directory")
            check(len(rows) == int(args[args.index("--steps") + 1] if "--steps" in args else 100) + 2,
                  f"{what}: {len(rows)} rows in the CSV: the refined points are not rows")
            lines_at_their_labels(root, what, expected)

        # The options, each where it belongs.
        root, _ = chart(binary, work, season("normal-season"),
                        ["Bobs_a", "--from", "0", "--to", "1000", "--title", "Title <&> here", "--subtitle", "Sub",
                         "--x-label", "Biomass B", "--y-label", "Bycatch", "--width", "1200", "--height", "700",
                         "--limits", "TAB1,TAB2,TAB3,TAB_add"])
        check((root.get("width"), root.get("height"), root.get("viewBox")) == ("1200", "700", "0 0 1200 700"),
              f"options: size {root.get('width')} {root.get('height')} {root.get('viewBox')}")
        check(text_of(by_id(root, "title")) == "Title <&> here", "options: title")
        check(text_of(by_id(root, "subtitle")) == "Sub", "options: subtitle")
        check(text_of(by_id(root, "x-label")) == "Biomass B", "options: x label")
        check(text_of(by_id(root, "y-label")) == "Bycatch", "options: y label")
        names = [g.get("data-name") for g in root.iter(SVG + "g") if g.get("class") == "series"]
        check(names == ["TAB1", "TAB2", "TAB3", "TAB_add"], f"options: curves {names}")
        legend = texts(by_id(root, "legend"))
        check(legend[:4] == ["Initial sardine TAB", "Revised sardine TAB", "Final sardine TAB",
                             "Additional season sardine TAB"], f"options: legend {legend}")
        root, _ = chart(binary, work, season("normal-season"),
                        ["Bobs_a", "--from", "0", "--to", "1000", "--units", "thousand t", "--subtitle", "",
                         "--limits", "TAC3_a"])
        check(text_of(by_id(root, "title")) == "Final anchovy TAC against last year's anchovy survey biomass",
              "units: title")
        check(by_id(root, "subtitle") is None, "an empty subtitle is no subtitle")
        check(text_of(by_id(root, "y-label")) == "TAC (thousand t)", "units: y label")
        check(text_of(by_id(root, "x-label")) == "Anchovy biomass of last year's survey, Bobs_a (thousand t)",
              "units: x label")

        # Jumps: the grid steps over the thresholds (0 to 3000 in 7 steps,
        # 0 to 1000 in 13), and the jump is drawn vertical at each.
        root, _ = chart(binary, work, season("normal-season"), ["Bobs_s", "--from", "0", "--to", "3000", "--steps", "7"])
        at = threshold_x(root, "EC_s = 400")
        jumps = vertical_jumps(root, "TAC_s", 3)
        check(at is not None and jumps == [at], f"Bobs_s: the sardine TAC jumps at {jumps}, EC_s at {at}")
        root, _ = chart(binary, work, season("normal-season"), ["Bobs_a", "--from", "0", "--to", "1000", "--steps", "13"])
        at = threshold_x(root, "EC_a = 300")
        jumps = vertical_jumps(root, "TAC1_a", 3)
        # Up to the floor at EC_a exactly, where neither the band nor the
        # exceptional circumstances apply, and down again just above it.
        check(at is not None and jumps == [at, at], f"Bobs_a: the initial TAC jumps at {jumps}, EC_a at {at}")

        # A heat map: one cell a point of the grid, with the values of the CSV.
        root, rows = chart(binary, work, season("normal-season"),
                           ["Bobs_a", "--from", "0", "--to", "2500", "--steps", "25", "--by", "NRecobs_a",
                            "--by-from", "0", "--by-to", "800", "--by-steps", "16"])
        cells = by_id(root, "cells")
        check(cells is not None and cells.get("data-limit") == "TAC3_a", "heat map: the final anchovy TAC")
        rects = [(r.get("data-x"), r.get("data-y"), r.get("data-value")) for r in cells.iter(SVG + "rect")]
        header = rows[0]
        from_csv = [(row[0], row[1], row[header.index("TAC3_a")]) for row in rows[1:]]
        check(len(rects) == 26 * 17 and rects == from_csv, f"heat map: {len(rects)} cells, not those of the CSV")
        contours = [g.get("data-name") for g in root.iter(SVG + "g") if g.get("class") == "contour"]
        check("anchovy biomass = EC_a" in contours and "projected biomass (final) = B2" in contours,
              f"heat map: contours {contours}")
        check(by_id(root, "own-point") is not None, "heat map: no mark of the season")
        check(text_of(by_id(root, "title")) ==
              "Final anchovy TAC over last year's anchovy survey biomass and this year's anchovy recruitment",
              "heat map: title")

        # Names that XML cannot take as they are, shown when asked for.
        for name in [b"a<b&c\"d'e>", b"caf\xe9 \x01 bay"]:
            directory = os.path.join(work, name)
            shutil.copytree(os.path.join(os.fsencode(examples), b"normal-season"), directory)
            root, _ = chart(binary, work, directory,
                            ["Bobs_a", "--from", "0", "--to", "4000", "--steps", "40", "--show-directory"])
            subtitle = [t for t in texts(root) if t.startswith("working directory ")]
            shown = os.path.join(work, name).decode("utf-8", errors="replace").replace("\x01", "\ufffd")
            check(subtitle == [f"working directory {shown}; every other input as the season has it"],
                  f"{name!r}: subtitle {subtitle}")
    finally:
        shutil.rmtree(work)
    for f in failures:
        print("FAILED:", f)
    print(f"{len(failures)} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
