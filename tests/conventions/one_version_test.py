"""The project's one version, CMake's project(tidra VERSION ...), is the one
every package and document states: the R package's DESCRIPTION, the Python
package's version (read from CMakeLists.txt by its setup.py), the newest
heading of NEWS.md, and each program's "NAME X.Y.Z" in the README and docs/.
The R package keeps the number in its own file, so that R CMD build works
from a plain checkout without CMake; this test keeps it in step. The R package's LICENSE is the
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

# The Python package does not write the number again: its build reads it
# from CMakeLists.txt (setup.py, which needs the repository's sources beside
# it anyway), and its tests check tidra.__version__ against the programs'.
with open(top / "packages/python/pyproject.toml", "rb") as f:
    project = tomllib.load(f).get("project", {})
if "version" in project.get("dynamic", []):
    setup = (top / "packages/python/setup.py").read_text(encoding="utf-8")
    if 'project\\(tidra VERSION' not in setup or "version=VERSION" not in setup:
        wrong.append("packages/python/pyproject.toml leaves the version to setup.py, which does not read it from "
                     "CMakeLists.txt's project(tidra VERSION ...)")
else:
    expect("packages/python/pyproject.toml ([project] version)", project.get("version"))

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
