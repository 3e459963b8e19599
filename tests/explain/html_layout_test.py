#!/usr/bin/python3
"""tidra-explain --html as headless Chromium lays it out, on the screen and
printed on A4, for the examples and awkward seasons (exceptional
circumstances, an infinite projected biomass, a biomass far beyond its
thresholds, a long directory name, the reader's warnings):

- in every chart and biomass strip no two texts overlap, and every mark lies
  inside its axes (a strip's marks inside the strip);
- printed, every page but the last is at least two thirds full, every page
  carries "Page i of N" and the report's date, and no chart or limit's block
  is split across two pages; the units given with --units are on the charts'
  axes and in the inputs' table.

The geometry is the browser's own (getBoundingClientRect through the
DevTools protocol); how full a page is comes from the printed PDF as
pdftoppm renders it.

usage: html_layout_test.py TIDRA_EXPLAIN SOURCE_DIR SCHEMA_DUMP [KEEP_DIR]
(SCHEMA_DUMP: tests/docs/schema_dump.cpp's program, which prints the schema's
inputs with their units.)
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import devtools  # noqa: E402

explain, source, schema_dump = sys.argv[1], sys.argv[2], sys.argv[3]
keep = sys.argv[4] if len(sys.argv) > 4 else None

# The inputs measured in mass (biomasses, catches in weight, bounds and
# thresholds), which the report gives in the unit of --units.
MASS_INPUTS = sum(1 for line in subprocess.run([schema_dump], capture_output=True, text=True, check=True).stdout
                  .splitlines() if line.split("\t")[:1] == ["input"] and line.split("\t")[4] == "mass")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def numbers(path):
    return [line.split("#")[0].strip() for line in open(path) if line.split("#")[0].strip()]


def example_inputs(season):
    """The inputs of an example as tidra-explain reads them: (name, file) in the files' order."""
    r = subprocess.run([explain, "--json", os.path.join(source, "examples", season)], capture_output=True,
                       text=True, timeout=60)
    return [(i["name"], i["file"]) for i in json.loads(r.stdout)["inputs"]]


def season(work, name, base, changes):
    d = os.path.join(work, name)
    os.makedirs(d)
    inputs = example_inputs(base)
    unknown = set(changes) - {n for n, _ in inputs}
    assert not unknown, unknown
    for file in ("TIDRA_Constraints.dat", "TIDRA_Survey.dat"):
        names = [n for n, f in inputs if f == file]
        values = numbers(os.path.join(source, "examples", base, file))
        assert len(values) == len(names), (file, values)
        values = [changes.get(n, v) for n, v in zip(names, values)]
        with open(os.path.join(d, file), "w") as f:
            f.write("\n".join(values) + "\n")
    return d


# name, base season, changes by input name, --units
CASES = [
    ("normal-season", "normal-season", {}, "thousand t"),
    ("low-biomass-season", "low-biomass-season", {}, ""),
    ("anchovy-ec", "normal-season", {"Bobs_a": "0"}, "thousand t"),
    ("revised-ec", "normal-season", {"Bobs_a": "0", "NRecobs_a": "240"}, ""),
    ("infinite-projection", "normal-season", {"NRecobs_a": "1e308"}, "thousand t"),
    ("far-beyond", "normal-season", {"Bobs_s": "1e9", "Bobs_a": "1e12"}, ""),
    ("warnings-and-a-long-directory-name-as-a-working-group-might-give-it-for-the-season-of-2026",
     "normal-season", {"maxred_a": "0.25t", "NRecobs_s": "20x", "r_com": "0.18 0.5 0.7"}, "thousand tonnes"),
]

LIMITS = [("Sardine TAC", "TAC_s"), ("Initial anchovy TAC", "TAC1_a"), ("Initial sardine TAB", "TAB1"),
          ("Revised anchovy TAC", "TAC2_a"), ("Revised sardine TAB", "TAB2"), ("Final anchovy TAC", "TAC3_a"),
          ("Final sardine TAB", "TAB3"), ("Additional season anchovy TAC", "TAC_add_a"),
          ("Additional season sardine TAB", "TAB_add")]

# Every text and mark of each inline SVG (the charts and the strips), in the page's pixels; the boxes of the
# blocks that must not be split; the units on the axes and in the inputs' table.
PAGE_GEOMETRY = r"""
(() => {
  const box = (el) => { const b = el.getBoundingClientRect();
                        return {left: b.left, top: b.top + scrollY, right: b.right, bottom: b.bottom + scrollY}; };
  const svgs = [...document.querySelectorAll('svg')].map(svg => {
    const texts = [...svg.querySelectorAll('text')].filter(t => t.textContent.trim() !== '')
        .map(t => ({text: t.textContent, box: box(t)}));
    const clip = svg.querySelector('clipPath rect');
    let plot = null;
    if (clip) {
      const m = svg.getScreenCTM();
      const x = +clip.getAttribute('x'), y = +clip.getAttribute('y');
      const p = (px, py) => new DOMPoint(px, py).matrixTransform(m);
      const a = p(x, y), b = p(x + +clip.getAttribute('width'), y + +clip.getAttribute('height'));
      plot = {left: a.x, top: a.y + scrollY, right: b.x, bottom: b.y + scrollY};
    }
    const marks = [];
    svg.querySelectorAll('g.series path, [id$="own-limits"] circle, circle').forEach(el =>
        marks.push({kind: el.closest('g.series') ? 'curve' : el.tagName, box: box(el)}));
    const scale = svg.getScreenCTM().a;
    return {cls: svg.getAttribute('class') || '', id: svg.closest('figure') ? svg.closest('figure').id : '',
            box: box(svg), texts, plot, marks, scale,
            yLabel: (svg.querySelector('[id$="y-label"]') || {}).textContent || ''};
  });
  const units = [...document.querySelectorAll('td.unit')].map(t => t.textContent);
  return {svgs, units};
})()
"""


def check_svgs(name, g):
    for s in g["svgs"]:
        what = f"{name}: {s['id'] or s['cls']}"
        texts = s["texts"]
        for i, a in enumerate(texts):
            check(devtools.inside(a["box"], s["box"], 1), f"{what}: the text {a['text']!r} leaves its chart")
            for b in texts[i + 1:]:
                check(not devtools.overlap(a["box"], b["box"], 0.5 * s["scale"] + 0.3),
                      f"{what}: the texts {a['text']!r} and {b['text']!r} overlap")
        area = s["plot"] or s["box"]
        for m in s["marks"]:
            # A curve may reach the clip's 3 pixels beyond the axes; a dot is centred inside.
            slack = (5 if m["kind"] == "curve" else 5.5) * s["scale"] if s["plot"] else 0.5
            if s["plot"] and m["kind"] == "circle" and not devtools.inside(m["box"], s["plot"], slack):
                continue  # the legend's sample dot, outside the plot by design
            check(devtools.inside(m["box"], area, slack), f"{what}: a mark ({m['kind']}) outside its axes")


def page_of(texts, pattern):
    """The first page whose text matches `pattern` (blanks taken loosely), or None."""
    for i, t in enumerate(texts):
        if re.search(pattern, re.sub(r"\s+", " ", t)):
            return i
    return None


def print_checks(name, pdf, date, labels):
    pages = devtools.pgm_pages(pdf, 40)
    if not check(len(pages) >= 2, f"{name}: {len(pages)} printed pages"):
        return
    texts = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True,
                           timeout=120).stdout.split("\f")
    for i, page in enumerate(pages):
        w, h, _ = page
        # The content area: A4 less the margins of 14 mm above and 16 mm below.
        top, bottom = round(h * 14 / 297), round(h * (297 - 16) / 297)
        rows = [y for y in devtools.inked_rows(page) if top <= y < bottom]
        full = (max(rows) - top + 1) / (bottom - top) if rows else 0
        if i + 1 < len(pages):
            check(full >= 2 / 3, f"{name}: page {i + 1} of {len(pages)} is only {full:.0%} full")
        foot = texts[i] if i < len(texts) else ""
        check(f"Page {i + 1} of {len(pages)}" in foot, f"{name}: page {i + 1} has no page number")
        check(date in foot, f"{name}: page {i + 1} has no date {date}")
    # A limit's block from its heading to its decision, and a chart from its title to its caption, on one page.
    for label, code in labels:
        start = page_of(texts, re.escape(f"{label} ({code}) ="))
        end = page_of(texts, re.escape(f"= {label} ") + r"\S+, decided by")
        check(start is not None and start == end, f"{name}: the block of {code} runs from page {start} to {end}")
    for stock, short in (("anchovy", "Bobs_a"), ("sardine", "Bobs_s")):
        start = page_of(texts, f"TACs against last year's {stock} survey biomass")
        end = page_of(texts, f"The four TACs of this season with last year's {stock} survey biomass {short}")
        check(start is not None and start == end, f"{name}: the chart of {short} runs from page {start} to {end}")


work = tempfile.mkdtemp(prefix="tidra-html-layout-")
date = "2026-03-14"
env = dict(os.environ, SOURCE_DATE_EPOCH="1773446400")  # 2026-03-14 00:00 UTC
try:
    with devtools.Browser(width=1100, height=900) as browser:
        for name, base, changes, units in CASES:
            d = season(work, name, base, changes)
            report = os.path.join(work, name + ".html")
            r = subprocess.run([explain, d, "--html", "-o", report] + (["--units", units] if units else []),
                               capture_output=True, text=True, timeout=120, env=env)
            if not check(r.returncode == 0, f"{name}: exit status {r.returncode}: {r.stderr}"):
                continue
            html = open(report, encoding="utf-8").read()
            check("nan" not in re.findall(r'(?:cx|cy|x|y|x1|x2|y1|y2)="([^"]*)"', html) and
                  not re.search(r'="-?nan"|="-?inf"', html), f"{name}: a coordinate that is not a number")
            unit = units or "as in the input files"
            for media in ("", "print"):
                browser.open(report, media)
                g = browser.evaluate(PAGE_GEOMETRY)
                check_svgs(f"{name} ({media or 'screen'})", g)
            check(all(s["yLabel"] == f"TAC ({unit})" for s in g["svgs"] if s["id"].startswith("chart-")),
                  f"{name}: the charts' axes do not read {unit}: {[s['yLabel'] for s in g['svgs']]}")
            # The biomasses, catches in weight, bounds and thresholds (14 control parameters and 4 survey
            # inputs of the schema as it stands).
            check(g["units"].count(unit) == MASS_INPUTS,
                  f"{name}: {g['units'].count(unit)} inputs in {unit}, not {MASS_INPUTS}")
            pdf = os.path.join(work, name + ".pdf")
            browser.print_pdf(pdf)
            print_checks(name, pdf, date, LIMITS)
            if keep:
                os.makedirs(keep, exist_ok=True)
                shutil.copy(report, keep)
                shutil.copy(pdf, keep)
finally:
    shutil.rmtree(work, ignore_errors=True)

for f in failures:
    print("FAILED:", f)
print(f"{len(CASES)} reports laid out; {len(failures)} failed checks")
sys.exit(1 if failures else 0)
