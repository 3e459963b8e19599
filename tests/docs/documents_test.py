#!/usr/bin/env python3
"""The documents say what the schema says (include/tidra/schema.h).

Read from the schema's own tables (SCHEMA_DUMP prints them), the documents
that list inputs, limits or thresholds are held to them: the README and the
pages under docs/, the R package's help pages and vignette, and the Python
package's docstrings.

- Every list of ten or more inputs (names in `...`, ``...`` or \\code{...},
  one after the other) is a whole list in file order: the constraints, the
  survey inputs, or the survey inputs an input can be swept over (all but
  current_y).
- Every list of five or more limits names all nine, in the order of
  TAC.out or in the order the rules compute them.
- Every count of them ("the 26 control parameters", "the 12 survey inputs",
  "all 38 inputs", "the nine limits") is the schema's.
- The reference's tables of the inputs, of the limits and of the stage
  columns, the table of TAC.out's lines, and tidra-curve's table of the
  thresholds each swept input is compared with, row for row.

usage: documents_test.py SCHEMA_DUMP SOURCE_DIR
"""
import glob
import os
import re
import subprocess
import sys

dump, top = sys.argv[1:3]
rows = [line.split("\t") for line in subprocess.run([dump], capture_output=True, text=True,
                                                     check=True).stdout.splitlines()]
inputs = [r[1:] for r in rows if r[0] == "input"]  # name, kind, year, unit, description, route
constraint_rows = [r for r in inputs if r[1] == "control"]
survey_rows = [r for r in inputs if r[1] == "survey"]
constraints = [r[0] for r in constraint_rows]
survey = [r[0] for r in survey_rows]
limits = [r[1:] for r in rows if r[0] == "limit"]  # name, label, description, kind
limit_names = [r[0] for r in limits]
# The order in which the rules compute the limits (tidra-explain's), which is
# not the order of TAC.out.
rules_order = ["TAC_s", "TAC1_a", "TAB1", "TAC2_a", "TAB2", "TAC3_a", "TAB3", "TAC_add_a", "TAB_add"]
stages = [r[1] for r in rows if r[0] == "stage"] + [r[1] for r in rows if r[0] == "flag"]
thresholds = [r[1:] for r in rows if r[0] == "threshold"]  # quantity, threshold, set by
failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")


documents = [os.path.join(top, "README.md")] + sorted(glob.glob(os.path.join(top, "docs", "*.md")))
documents += sorted(glob.glob(os.path.join(top, "packages", "r", "tidra", "man", "*.Rd")))
documents += sorted(glob.glob(os.path.join(top, "packages", "r", "tidra", "vignettes", "*.Rmd")))
documents += [os.path.join(top, "packages", "python", "tidra", "__init__.py")]

NAME = r"(?:``|`|\\code\{\"?)([A-Za-z_][A-Za-z0-9_]*(?:\[[12]\])?)(?:``|`|\"?\})"
# What may stand between two names of one list.
GAP = re.compile(r"^(?:[\s,;]|\([^()]*\)|\band\b|\bor\b|\bthen\b)*$")


def runs(text):
    """The lists of names in the text: each a list of the names one after the other."""
    found, run, end = [], [], None
    for m in re.finditer(NAME, text):
        if run and GAP.match(text[end:m.start()]):
            run.append(m.group(1))
        else:
            if run:
                found.append(run)
            run = [m.group(1)]
        end = m.end()
    if run:
        found.append(run)
    return found


all_inputs = set(constraints) | set(survey)
swept_survey = [n for n in survey if n != "current_y"]
counts = [
    (r"\b(\d+) (?:control parameters|constraints)\b", len(constraints)),
    (r"\bhold all (\d+)\b", len(constraints)),
    (r"\b(\d+) (?:survey inputs|survey columns|numbers of the season)\b", len(survey)),
    (r"\b(\d+) inputs\b", len(inputs)),
]
words = {"eight": 8, "nine": 9, "ten": 10, "eleven": 11}

for path in documents:
    where = os.path.relpath(path, top)
    text = open(path, encoding="utf-8").read()
    for run in runs(text):
        if len(run) >= 10 and all(n in all_inputs for n in run):
            if run not in (constraints, survey, swept_survey):
                fail(where, "the list %s ... %s is not the schema's inputs in file order" % (run[0], run[-1]))
        if len(run) >= 5 and all(n in limit_names for n in run):
            if run != limit_names and run != rules_order:
                fail(where, "the limits %s are not the nine of the schema in order" % ", ".join(run))
    flat = re.sub(r"\s+", " ", text)
    for pattern, want in counts:
        for m in re.finditer(pattern, flat):
            if int(m.group(1)) != want:
                fail(where, "%r: the schema has %d" % (m.group(0), want))
    for m in re.finditer(r"\b(eight|nine|ten|eleven) limits\b", flat):
        if words[m.group(1)] != len(limits):
            fail(where, "%r: the schema has %d limits" % (m.group(0), len(limits)))


def table(text, marker):
    """The rows (lists of cells) of the first table from the line of `marker` on."""
    at = text.find(marker)
    if at < 0:
        return None
    out = []
    for line in text[text.rfind("\n", 0, at) + 1:].splitlines():
        if line.startswith("|"):
            out.append([c.strip() for c in line.strip().strip("|").split("|")])
        elif out:
            break
    return out[2:]  # without the header and its rule


def names_in(cell):
    return re.findall(r"`([^`]+)`", cell)


reference = open(os.path.join(top, "docs", "reference.md"), encoding="utf-8").read()
running = open(os.path.join(top, "docs", "running.md"), encoding="utf-8").read()

got = table(reference, "## The inputs")
want = [[str(i + 1), "`%s`" % r[0], r[1], r[2], r[3], r[4]] for i, r in enumerate(inputs)]
if got != want:
    fail("docs/reference.md", "the table of the inputs is not the schema's: %s" %
         [g for g, w in zip(got or [], want) if g != w][:2] or "%d rows, not %d" % (len(got or []), len(want)))
got = table(reference, "## The limits")
want = [[str(i + 1), "`%s`" % r[0], r[1], r[2]] for i, r in enumerate(limits)]
if got != want:
    fail("docs/reference.md", "the table of the limits is not the schema's")
got = table(reference, "The columns `--stages` adds after the nine limits")
columns = [n for row in (got or []) for n in names_in(row[0])]
if columns != stages:
    fail("docs/reference.md", "the stage columns are %s, the schema's %s" % (columns, stages))
got = table(running, "### The limits: `TAC.out`\n\nFor")
if [row[0] for row in (got or [])][:5] != [r[1] for r in limits[:5]]:
    fail("docs/running.md", "the lines of TAC.out in its table are not the schema's labels")
swept = {}
for row in table(running, "| swept input | lines |") or []:
    for name in names_in(row[0]):
        swept[name] = row[1].replace("`", "")
# The inputs that reach the limits only through the projected biomass, or
# only the TABs, have none of their own: a row of their own each.
for route, words in (("projection", "only through the projected biomass"), ("bycatch", "only the TABs")):
    row = [r for r in table(running, "| swept input | lines |") or [] if words in r[1]]
    named = names_in(row[0][0]) if row else []
    if named != [r[0] for r in survey_rows + constraint_rows if r[5] == route]:
        fail("docs/running.md", "tidra-curve's table names %s as %s; the schema, %s" %
             (named, words, [r[0] for r in survey_rows + constraint_rows if r[5] == route]))
for quantity, threshold, set_by in thresholds:
    if quantity not in all_inputs:
        continue  # a quantity the rules compute: no input of its own
    if threshold not in swept.get(quantity, ""):
        fail("docs/running.md", "tidra-curve's table of thresholds lacks %s for %s" % (threshold, quantity))
    if set_by and quantity not in swept.get(set_by, ""):
        fail("docs/running.md", "tidra-curve's table of thresholds lacks %s for %s" % (quantity, set_by))

for f in failures:
    print("FAIL: " + f)
print("%d documents hold the schema's %d inputs, %d limits and %d thresholds" %
      (len(documents), len(inputs), len(limits), len(thresholds)) if not failures else "")
sys.exit(1 if failures else 0)
