#!/usr/bin/env python3
"""tidra-explain --html: the working group's report.

Each season is run through the real tidra (for TAC.out) and through
tidra-explain --html and --json in a fresh directory. The page is parsed
(html.parser, standard library) and checked: its limits are TAC.out's lines,
nothing is fetched from outside the page, each limit marks the one stage
that decided it (the JSON's decided_by), the inputs carry their file:line
and warnings, the four biomasses stand against their thresholds, the two
rule charts are inline SVG with the season marked, a season whose anchovy
exceptional circumstances lift the final TAC above the increase limit says
so in words, and the print stylesheet sets A4. Then headless Chromium renders
the page to PNG and prints it to PDF, whose pages must be A4.

usage: html_test.py TIDRA TIDRA_EXPLAIN SOURCE_DIR [KEEP_DIR]
KEEP_DIR, when given, keeps the rendered PNGs and PDFs there for a look.
"""
import html.parser
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

tidra, explain, source = sys.argv[1], sys.argv[2], sys.argv[3]
keep = sys.argv[4] if len(sys.argv) > 4 else None
failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")
    return ok


class Page(html.parser.HTMLParser):
    """The parts of the report a reader relies on."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.stack = []  # (tag, attrs) of the open elements
        self.tags = []   # every start tag, with its attributes
        self.limit_lines = []   # [label, value] of each row of the limits table
        self.limits = {}        # id of each limit's block -> {"decided": [stage names], "stages": n}
        self.inputs = []        # [name, value, origin]
        self.warnings_in_table = []
        self.remarks = []
        self.figures = {}       # figure id -> text inside, and whether it holds an svg
        self.biomass = 0
        self.style = ""
        self.failure = ""
        self._cell = None       # text of the cell being read
        self._row = None
        self._stage_name = None

    def _has(self, cls, tag=None):
        for t, a in reversed(self.stack):
            if (tag is None or t == tag) and cls in a.get("class", "").split():
                return a
        return None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append((tag, a))
        void = tag in ("meta", "col", "link", "img", "br", "input", "hr")
        if not void:
            self.stack.append((tag, a))
        classes = a.get("class", "").split()
        if tag == "tr":
            self._row = {"classes": classes, "cells": []}
        elif tag == "td" and self._row is not None:
            self._cell = ""
        elif tag == "div" and "limit" in classes:
            self.limits[a.get("id")] = {"decided": [], "stages": 0}
        elif tag == "div" and "biomass-item" in classes:
            self.biomass += 1
        elif tag == "figure":
            self.figures[a.get("id")] = {"svg": False, "text": ""}
        elif tag == "svg":
            fig = self._figure()
            if fig is not None:
                fig["svg"] = True
        elif tag == "p" and "remark" in classes:
            self.remarks.append("")

    def _figure(self):
        for t, a in reversed(self.stack):
            if t == "figure":
                return self.figures.get(a.get("id"))
        return None

    def handle_endtag(self, tag):
        while self.stack:
            t, _ = self.stack.pop()
            if t == tag:
                break
        if tag == "td" and self._row is not None and self._cell is not None:
            self._row["cells"].append(self._cell.strip())
            self._cell = None
        elif tag == "tr" and self._row is not None:
            self._end_row(self._row)
            self._row = None

    def _end_row(self, row):
        classes, cells = row["classes"], row["cells"]
        if "limit-line" in classes:
            self.limit_lines.append(cells[:2])
        elif "input" in classes:
            self.inputs.append(cells)
        elif "warning" in classes:
            self.warnings_in_table.append(cells[0])
        elif "stage" in classes:
            block = self._open_limit()
            if block is not None:
                block["stages"] += 1
                if "decided" in classes:
                    block["decided"].append(re.sub(r"decides$", "", cells[1]).strip())

    def _open_limit(self):
        for t, a in reversed(self.stack):
            if t == "div" and "limit" in a.get("class", "").split():
                return self.limits[a.get("id")]
        return None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell += data
        if self.stack and self.stack[-1][0] == "style":
            self.style += data
        if self._has("remark", "p") is not None and self.remarks:
            self.remarks[-1] += data
        if self._has("failure") is not None:
            self.failure += data
        fig = self._figure()
        if fig is not None:
            fig["text"] += data


def numbers(path):
    return [line.split("#")[0].strip() for line in open(path) if line.split("#")[0].strip()]


def example_inputs(season):
    """The inputs of an example as tidra-explain reads them: (name, file) in the files' order."""
    r = subprocess.run([explain, "--json", f"{source}/examples/{season}"], capture_output=True, text=True,
                       timeout=60)
    return [(i["name"], i["file"]) for i in json.loads(r.stdout)["inputs"]]


def write_season(directory, season, changes):
    """The example season, with some of its numbers replaced (by input name)."""
    os.makedirs(directory)
    inputs = example_inputs(season)
    unknown = set(changes) - {n for n, _ in inputs}
    assert not unknown, unknown
    for file in ("TIDRA_Constraints.dat", "TIDRA_Survey.dat"):
        names = [n for n, f in inputs if f == file]
        values = numbers(f"{source}/examples/{season}/{file}")
        assert len(values) == len(names), (file, values)
        values = [changes.get(n, v) for n, v in zip(names, values)]
        with open(f"{directory}/{file}", "w") as f:
            f.write("\n".join(values) + "\n")


def run(args, cwd):
    return subprocess.run(args, cwd=cwd, capture_output=True, text=True, timeout=60)


def external_references(page):
    """Anything the page would fetch: it must hold everything itself."""
    found = []
    for tag, a in page.tags:
        if tag in ("link", "script", "img", "iframe", "object", "embed", "image", "use"):
            found.append(tag)
        for attr in ("src", "href", "xlink:href", "data"):
            value = a.get(attr)
            if value is not None and not value.startswith("#"):
                found.append(f"{tag} {attr}={value}")
    for pattern in (r"url\(\s*['\"]?(?!#)", r"@import", r"@font-face"):
        if re.search(pattern, page.style):
            found.append(f"style: {pattern}")
    return found


def season_report(name, season, changes, work):
    """Runs tidra and tidra-explain on one season; checks the page. Returns its path."""
    d = f"{work}/{name}"
    write_season(d, season, changes)
    t = run([tidra, "-nohess"], d)
    check(f"{name}: tidra", t.returncode == 0, t.stderr)
    tac_out = open(f"{d}/TAC.out").read()
    r = run([explain, "--html", "-o", "report.html"], d)
    check(f"{name}: status", r.returncode == 0, r.stderr)
    j = json.loads(run([explain, "--json"], d).stdout)
    page = Page()
    text = open(f"{d}/report.html", encoding="utf-8").read()
    page.feed(text)
    page.close()

    check(f"{name}: a page", text.startswith("<!DOCTYPE html>") and text.rstrip().endswith("</html>"))
    shown = "".join(f"{label}: {value}\n" for label, value in page.limit_lines)
    check(f"{name}: the limits are TAC.out's", shown == tac_out, f"\n{shown}\n!=\n{tac_out}")
    check(f"{name}: nothing from outside", not external_references(page), external_references(page))
    check(f"{name}: no position or label of the charts is infinite or not a number",
          not re.search(r'="-?(inf|nan)"|>-?(inf|nan)</text>', text), re.findall(r'.{60}="-?(?:inf|nan)".{20}', text)[:3])

    # One stage marks each limit's decision, the one the JSON names.
    check(f"{name}: nine limits", sorted(page.limits) == sorted(l["name"] for l in j["limits"]), page.limits)
    for l in j["limits"]:
        block = page.limits.get(l["name"], {"decided": [], "stages": 0})
        check(f"{name}: {l['name']} stages", block["stages"] == len(l["stages"]), block)
        if not check(f"{name}: {l['name']} one decided stage", len(block["decided"]) == 1, block):
            continue
        stage = block["decided"][0]
        if l["decided_by"].startswith("the ") and l["name"] not in ("TAB2", "TAB3", "TAC_add_a", "TAB_add"):
            check(f"{name}: {l['name']} decided by", l["decided_by"] == "the " + stage,
                  f"{stage} marked, {l['decided_by']} in the JSON")

    # The inputs with their origins, as the JSON has them.
    origins = [[i["name"], f"{i['file']}:{i['line']}"] for i in j["inputs"]]
    check(f"{name}: inputs", [[i[0], i[4]] for i in page.inputs] == origins, page.inputs[:3])
    check(f"{name}: input warnings", page.warnings_in_table == [w for i in j["inputs"] for w in i["warnings"]],
          page.warnings_in_table)
    check(f"{name}: biomasses", page.biomass == len(j["biomass"]) == 4, page.biomass)

    # The two rule charts, inline, each with the season's value marked.
    for input_name in ("Bobs_a", "Bobs_s"):
        fig = page.figures.get(f"chart-{input_name}")
        own = next((i for i in j["inputs"] if i["name"] == input_name), None)
        if check(f"{name}: chart of {input_name}", fig is not None and fig["svg"], page.figures.keys()):
            check(f"{name}: chart of {input_name} marks the season", "this season" in fig["text"] and
                  "outside the sweep" not in fig["text"], fig["text"])
            check(f"{name}: chart of {input_name} input", own is not None and own["file"] == "TIDRA_Survey.dat", own)
    check(f"{name}: A4 print style", re.search(r"@page\s*\{[^}]*size:\s*A4", page.style) and "@media print" in
          page.style, page.style[:200])
    return d, tac_out, page, j


with tempfile.TemporaryDirectory() as work:
    pages = {}
    for name, season, changes in (
        ("normal-season", "normal-season", {}),
        ("low-biomass-season", "low-biomass-season", {}),
        # Bobs_a 0: the final rule's exceptional circumstances.
        ("anchovy-ec", "normal-season", {"Bobs_a": "0"}),
        # And NRecobs_a 240: the revised rule's as well.
        ("revised-ec", "normal-season", {"Bobs_a": "0", "NRecobs_a": "240"}),
        # maxred_a with trailing characters: a warning of the reader.
        ("trailing-characters", "normal-season", {"maxred_a": "0.25t"}),
        # Biomasses near the largest double: the charts' ranges stay finite.
        ("anchovy-6e307", "normal-season", {"Bobs_a": "6e307"}),
        ("sardine-1e308", "normal-season", {"Bobs_s": "1e308"}),
        ("anchovy-largest", "normal-season", {"Bobs_a": "1.7976931348623157e308"}),
    ):
        pages[name] = season_report(name, season, changes, work)

    # A TAC that exceptional circumstances put above the TAC before it plus
    # its maximum increase (maxinc1_a for the revised TAC, maxinc2_a for the
    # final): said in words, where (and only where) TAC.out shows it.
    for name, (d, tac_out, page, j) in pages.items():
        lines = dict(line.split(": ") for line in tac_out.splitlines())
        constraints = numbers(f"{d}/TIDRA_Constraints.dat")
        for rule, label, before, maxinc in (("TAC2_a", "Revised anchovy TAC", "Initial anchovy TAC", 8),
                                            ("TAC3_a", "Final anchovy TAC", "Revised anchovy TAC", 9)):
            # Only exceptional circumstances count here: the blending band can
            # also end above the limit, and its own stage says why.
            stages = next(l["stages"] for l in j["limits"] if l["name"] == rule)
            ec = any(st["stage"] == "exceptional circumstances" and st["applies"] for st in stages)
            above = ec and float(lines[label]) > float(lines[before]) + float(constraints[maxinc]) + 1e-3
            start = f"Anchovy exceptional circumstances give the {label[0].lower() + label[1:]} "
            says = [r for r in page.remarks if r.startswith(start)]
            check(f"{name}: a remark on the {label} where it is above the increase limit", bool(says) == above,
                  f"above: {above}, remarks: {page.remarks}")
            if says:
                check(f"{name}: the remark names the {label}", says[0].startswith(start + lines[label] + ","),
                      says[0])
    check("anchovy-ec: the season has one remark", len(pages["anchovy-ec"][2].remarks) == 1,
          pages["anchovy-ec"][2].remarks)
    check("revised-ec: the season has one remark", len(pages["revised-ec"][2].remarks) == 1,
          pages["revised-ec"][2].remarks)
    check("trailing-characters: the warning", pages["trailing-characters"][2].warnings_in_table and
          "maxred_a" in pages["trailing-characters"][2].warnings_in_table[0], pages["trailing-characters"][2].warnings_in_table)

    # A season the procedure cannot evaluate: the inputs and the message, no limit.
    d = f"{work}/failing"
    write_season(d, "normal-season", {"Bavg_a": "0"})
    r = run([explain, "--html", "-o", "report.html"], d)
    check("failing: status 1", r.returncode == 1, r.returncode)
    page = Page()
    page.feed(open(f"{d}/report.html", encoding="utf-8").read())
    check("failing: the message", "divides by Bavg_a, which is 0" in page.failure, page.failure)
    check("failing: no limits, no charts", not page.limit_lines and not page.figures, page.limit_lines)
    check("failing: the inputs", len(page.inputs) == len(example_inputs("normal-season")), len(page.inputs))
    check("--html with --json", run([explain, "--html", "--json"], d).returncode == 1)

    # Headless Chromium: the page on a screen (PNG) and printed (PDF, A4).
    chromium = shutil.which("chromium") or "/usr/bin/chromium"
    out = keep or work
    os.makedirs(out, exist_ok=True)
    for name in ("normal-season", "anchovy-ec"):
        report = f"{pages[name][0]}/report.html"
        profile = tempfile.mkdtemp(dir=work)
        flags = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        png, pdf = f"{out}/{name}.png", f"{out}/{name}.pdf"
        for extra in ([f"--screenshot={png}", "--window-size=1100,6000"],
                      [f"--print-to-pdf={pdf}", "--no-pdf-header-footer"]):
            c = subprocess.run(flags + extra + [f"file://{report}"], capture_output=True, text=True, timeout=120)
            check(f"{name}: chromium {extra[0]}", c.returncode == 0, c.stderr[-2000:])
        if check(f"{name}: PNG written", os.path.exists(png)):
            head = open(png, "rb").read(24)
            width, height = struct.unpack(">II", head[16:24])
            check(f"{name}: a PNG of the window", head[:8] == b"\x89PNG\r\n\x1a\n" and (width, height) ==
                  (1100, 6000), (head[:8], width, height))
            check(f"{name}: a PNG with content", os.path.getsize(png) > 50000, os.path.getsize(png))
        if check(f"{name}: PDF written", os.path.exists(pdf)):
            boxes = re.findall(rb"/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\]", open(pdf, "rb").read())
            check(f"{name}: pages", len(boxes) >= 2, len(boxes))
            # A4 is 210 mm x 297 mm: 595.28 x 841.89 points.
            check(f"{name}: every page A4",
                  all(abs(float(w) - 595.28) < 1 and abs(float(h) - 841.89) < 1 for w, h in boxes), boxes)
            if shutil.which("pdftoppm"):
                p = subprocess.run(["pdftoppm", "-r", "60", "-png", pdf, f"{out}/{name}-page"],
                                   capture_output=True, text=True, timeout=120)
                check(f"{name}: the printed pages as PNG", p.returncode == 0, p.stderr)

if failures:
    sys.exit("\n".join(failures))
print("the HTML reports hold TAC.out's limits, their stages, biomasses, charts and inputs, and print on A4")
