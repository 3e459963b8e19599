"""Builds tidra's extension from the repository's own C++ sources.

The sources (the kit, inputs, outputs, rules, the library, the explanation
and the season table shared with the R package) are copied from the
repository, two levels up, into build/staged/ and compiled there with the
program's floating-point settings: the rules exist once, in the repository.
"""
import glob
import os
import shutil

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))
STAGED = os.path.join("build", "staged")

FILES = ["explain/explanation.h", "explain/explanation.cpp", "explain/report.cpp", "batch/stages.h",
         "curve/sweep.h", "curve/sweep.cpp"]
DIRS = ["kit", "inputs", "outputs", "rules", "library", "include/tidra", "packages/common"]


def stage():
    if not os.path.isfile(os.path.join(TOP, "library", "procedure.cpp")):
        raise SystemExit("tidra: build from the repository's packages/python folder (the C++ sources are two levels up)")
    target = os.path.join(HERE, STAGED)
    shutil.rmtree(target, ignore_errors=True)
    for d in DIRS:
        os.makedirs(os.path.join(target, d))
        for f in glob.glob(os.path.join(TOP, d, "*.h")) + glob.glob(os.path.join(TOP, d, "*.cpp")):
            shutil.copy2(f, os.path.join(target, d))
    for f in FILES:
        os.makedirs(os.path.join(target, os.path.dirname(f)), exist_ok=True)
        shutil.copy2(os.path.join(TOP, f), os.path.join(target, f))
    sources = sorted(glob.glob(os.path.join(STAGED, "*", "*.cpp")) +
                     glob.glob(os.path.join(STAGED, "packages", "common", "*.cpp")))
    return sources


ParallelCompile("TIDRA_BUILD_JOBS", default=0).install()

extension = Pybind11Extension(
    "tidra._tidra",
    ["src/tidra_python.cpp"] + stage(),
    include_dirs=[STAGED, os.path.join(STAGED, "include"), os.path.join(STAGED, "packages", "common")],
    cxx_std=20,
    # The limits must come out bit for bit as the program's: no fused
    # multiply-add, no fast-math.
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math", "-O2"],
)

setup(ext_modules=[extension])
