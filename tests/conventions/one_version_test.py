"""The project's one version, CMake's project(tidra VERSION ...), is the one
every package and document states: the R package's DESCRIPTION, the Python
package's pyproject.toml, the newest heading of NEWS.md, and each program's
"NAME X.Y.Z" in the README and docs/. The packages keep the number in their
own files, so that R CMD build and pip install work from a plain checkout
without CMake; this test keeps them in step. The R package's LICENSE is the
project's LICENSE.

Usage: one_version_test.py VERSION SOURCE_DIR
"""
import pathlib
import re
import sys
import tomllib

version, top = sys.argv[1], pathlib.Path(sys.argv[2])
wrong = []


def expect(where, found):
    if found != version:
        wrong.append(f"{where} says {found!r}; CMake's project version is {version}: write {version} there")


description = (top / "packages/r/tidra/DESCRIPTION").read_text(encoding="utf-8")
found = re.search(r"^Version:\s*(\S+)\s*$", description, re.M)
expect("packages/r/tidra/DESCRIPTION (Version)", found.group(1) if found else None)

with open(top / "packages/python/pyproject.toml", "rb") as f:
    expect("packages/python/pyproject.toml ([project] version)", tomllib.load(f).get("project", {}).get("version"))

news = (top / "NEWS.md").read_text(encoding="utf-8")
found = re.search(r"^# tidra (\S+)\s*$", news, re.M)
expect("NEWS.md (its first heading, '# tidra X.Y.Z')", found.group(1) if found else None)

documents = [top / "README.md"] + sorted((top / "docs").glob("*.md"))
for doc in documents:
    for m in re.finditer(r"\btidra(?:-batch|-explain|-curve)? (\d+\.\d+\.\d+)\b", doc.read_text(encoding="utf-8")):
        line = doc.read_text(encoding="utf-8").count("\n", 0, m.start()) + 1
        expect(f"{doc.relative_to(top)} line {line} ({m.group(0)!r})", m.group(1))

if (top / "packages/r/tidra/LICENSE").read_bytes() != (top / "LICENSE").read_bytes():
    wrong.append("packages/r/tidra/LICENSE differs from LICENSE: the R package's licence is the project's")

for w in wrong:
    print(w, file=sys.stderr)
sys.exit(1 if wrong else 0)
