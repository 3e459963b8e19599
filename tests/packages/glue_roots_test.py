#!/usr/bin/env python3
"""Both packages build from the one list of sources that CMake uses
(cmake/library-sources.txt), and their glue sees the public API alone.

The Python package's staging (packages/python/setup.py) and the R package's
(packages/r/tidra/tools/stage-sources, with the roots its configure gives
the glue) are run into fresh directories: both must stage the same files,
every source of the list; and a file compiled with the glue's include roots
must find the public headers and the packages' common layer, and must not
find the rules, the data part, the outputs or the kit's modelling internals.

usage: glue_roots_test.py SOURCE_DIR CXX
"""
import glob
import importlib.util
import os
import subprocess
import sys
import tempfile

top, cxx = sys.argv[1:3]
failures = []


def python_staging(dest):
    spec = importlib.util.spec_from_file_location("tidra_setup", os.path.join(top, "packages/python/setup.py"))
    setup = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(setup)  # defines the staging; builds nothing unless run as a script
    setup.stage(dest)
    return [os.path.join(dest, "source", "include")] + sorted(glob.glob(os.path.join(dest, "roots", "*")))


def r_staging(dest):
    subprocess.run(["sh", os.path.join(top, "packages/r/tidra/tools/stage-sources"), top, dest], check=True)
    # As configure writes PKG_CPPFLAGS.
    return [os.path.join(dest, "source", "include")] + sorted(glob.glob(os.path.join(dest, "roots", "*")))


def files_under(d):
    """The staged sources and headers of tidra (not the package's own glue)."""
    return sorted(os.path.relpath(os.path.join(r, f), d) for part in ("source", "roots")
                  for r, _, fs in os.walk(os.path.join(d, part)) for f in fs if f.endswith((".cpp", ".h")))


def compiles(roots, header, work):
    probe = os.path.join(work, "probe.cpp")
    with open(probe, "w") as f:
        f.write('#include "%s"\n' % header)
    r = subprocess.run([cxx, "-std=c++20", "-fsyntax-only"] + ["-I" + d for d in roots] + [probe],
                       capture_output=True, text=True)
    return r.returncode == 0, r.stderr


listed = []
with open(os.path.join(top, "cmake/library-sources.txt")) as f:
    for line in f:
        words = line.split("#", 1)[0].split()
        if words:
            listed += [os.path.basename(p) for p in glob.glob(os.path.join(top, words[1])) if p.endswith(".cpp")]

with tempfile.TemporaryDirectory() as work:
    stagings = {}
    for name, staging in (("Python", python_staging), ("R", r_staging)):
        dest = os.path.join(work, name)
        roots = staging(dest)
        stagings[name] = files_under(dest)
        staged_sources = [os.path.basename(p) for p in stagings[name] if p.endswith(".cpp")]
        if sorted(staged_sources) != sorted(listed):
            failures.append("%s stages %s, the list names %s" % (name, sorted(staged_sources), sorted(listed)))
        for header in ("tidra/procedure.h", "tidra/season_files.h", "common/season_story.h",
                       "explain/explanation.h"):
            ok, err = compiles(roots, header, work)
            if not ok:
                failures.append("%s: the glue cannot include %s: %s" % (name, header, err.strip()))
        for header in ("rules/model.h", "rules/season.h", "inputs/model_data.h", "outputs/tac_summary.h",
                       "kit/ad_comm.h", "kit/variables.h"):
            ok, err = compiles(roots, header, work)
            if ok or "No such file or directory" not in err:
                failures.append("%s: the glue reaches %s below the public API" % (name, header))
    if stagings["Python"] != stagings["R"]:
        failures.append("the two packages stage different files: %s"
                        % sorted(set(stagings["Python"]) ^ set(stagings["R"])))

for f in failures:
    print("FAIL: " + f)
print("%d sources staged alike by both packages; their glue sees the public API alone" % len(listed)
      if not failures else "")
sys.exit(1 if failures else 0)
