"""The charts of tidra-curve parse as XML, for the examples and for working
directories whose names hold XML's special characters or bytes that are not
UTF-8, and carry their parts: title, axis labels, legend, the thresholds and
the season's value, each line at the place its label names.

usage: svg_check.py TIDRA_CURVE EXAMPLES_DIR
"""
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
    """Runs the tool on `directory` (bytes) and returns the parsed chart."""
    out = os.path.join(workdir, b"chart.svg")
    r = subprocess.run([os.fsencode(binary)] + [a.encode() for a in args] +
                       [b"-d", directory, b"--svg", out, b"--csv", os.path.join(workdir, b"c.csv")],
                       cwd=workdir, capture_output=True)
    check(r.returncode == 0, f"{directory!r} {args}: exit status {r.returncode}, {r.stderr!r}")
    return ET.parse(out).getroot()  # raises on anything that is not well-formed XML


def text_of(element):
    return "".join(element.itertext())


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


def main():
    binary, examples = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="tidra-curve-svg-").encode()
    try:
        for season, args, expected in [
            ("normal-season", ["Bobs_a", "--from", "0", "--to", "4000", "--steps", "400"],
             {"EC_a = 300": "threshold", "EC_a + Delta = 400": "threshold", "this season: 2100": "own-value"}),
            ("normal-season", ["Bobs_s", "--from", "0", "--to", "3000", "--steps", "300"],
             {"EC_s = 400": "threshold", "Bstar = 1200": "threshold", "this season: 1500": "own-value"}),
            ("low-biomass-season", ["Bobs_a", "--from", "0", "--to", "1000", "--steps", "200"],
             {"EC_a = 300": "threshold", "EC_a + Delta = 400": "threshold", "this season: 250": "own-value"}),
            ("normal-season", ["NRecobs_s", "--from", "0", "--to", "40"],
             {"Crit_Rec = 17.38": "threshold", "this season: 20": "own-value"}),
        ]:
            directory = os.path.join(work, season.encode())
            if not os.path.isdir(directory):
                shutil.copytree(os.path.join(os.fsencode(examples), season.encode()), directory)
            root = chart(binary, work, directory, args)
            what = f"{season} {args[0]}"
            check(root.tag == SVG + "svg", f"{what}: root {root.tag}")
            titles = [text_of(t) for t in root.iter(SVG + "text")]
            check(f"The four TACs against {args[0]}" in titles, f"{what}: no title")
            check(any(t.startswith(f"{args[0]}: ") for t in titles), f"{what}: no x axis label")
            check("TAC (as in the input files)" in titles, f"{what}: no y axis label")
            check(root.find(f".//{SVG}g[@id='legend']") is not None, f"{what}: no legend")
            check(len(root.findall(f".//{SVG}g[@class='series']")) == 4, f"{what}: not four curves")
            lines_at_their_labels(root, what, expected)

        # Names that XML cannot take as they are.
        for name in [b"a<b&c\"d'e>", b"caf\xe9 \x01 bay"]:
            directory = os.path.join(work, name)
            shutil.copytree(os.path.join(os.fsencode(examples), b"normal-season"), directory)
            root = chart(binary, work, directory, ["Bobs_a", "--from", "0", "--to", "4000", "--steps", "40"])
            subtitle = [text_of(t) for t in root.iter(SVG + "text") if text_of(t).startswith("working directory ")]
            shown = os.path.join(work, name).decode("utf-8", errors="replace").replace("\x01", "\ufffd")
            check(subtitle == [f"working directory {shown}; every other input as it has them"],
                  f"{name!r}: subtitle {subtitle}")
    finally:
        shutil.rmtree(work)
    for f in failures:
        print("FAILED:", f)
    print(f"{len(failures)} failed checks")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
