"""Builds tidra's extension from the repository's own C++ sources.

The sources (the kit, inputs, outputs, rules, the library, the explanation,
the curve's sweep and the layer shared with the R package) are copied from
the repository, two levels up, into a fresh temporary directory and compiled
there, every file, with the program's floating-point settings: the rules
exist once, in the repository, and no object of an earlier build (nor an
old copy of a header) can be linked into a new one. Everything the build
writes goes to that directory; nothing is written into the source tree.
The version is the program's, read from the project's CMakeLists.txt.
"""
import atexit
import glob
import os
import re
import shutil
import tempfile

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.normpath(os.path.join(HERE, "..", ".."))

# The C++ the extension compiles: whole layers, and the files of the tools
# it uses.
DIRS = ["kit", "inputs", "outputs", "rules", "library", "include/tidra", "packages/common"]
FILES = ["explain/explanation.h", "explain/explanation.cpp", "explain/report.cpp", "batch/stages.h",
         "curve/sweep.h", "curve/sweep.cpp"]


def version():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(tidra VERSION ([0-9.]+)", f.read())
    if not found:
        raise SystemExit("tidra: no project(tidra VERSION ...) in CMakeLists.txt")
    return found.group(1)


def stage(target):
    if not os.path.isfile(os.path.join(TOP, "library", "procedure.cpp")):
        raise SystemExit("tidra: build from the repository's packages/python folder (the C++ sources are two levels up)")
    for d in DIRS:
        os.makedirs(os.path.join(target, d))
        for f in glob.glob(os.path.join(TOP, d, "*.h")) + glob.glob(os.path.join(TOP, d, "*.cpp")):
            shutil.copyfile(f, os.path.join(target, d, os.path.basename(f)))
    for f in FILES:
        os.makedirs(os.path.join(target, os.path.dirname(f)), exist_ok=True)
        shutil.copyfile(os.path.join(TOP, f), os.path.join(target, f))
    shutil.copyfile(os.path.join(HERE, "src", "tidra_python.cpp"), os.path.join(target, "tidra_python.cpp"))
    return sorted(glob.glob(os.path.join(target, "*", "*.cpp")) +
                  glob.glob(os.path.join(target, "packages", "common", "*.cpp"))) + \
        [os.path.join(target, "tidra_python.cpp")]


WORK = tempfile.mkdtemp(prefix="tidra-python-build-")
atexit.register(shutil.rmtree, WORK, ignore_errors=True)
STAGED = os.path.join(WORK, "staged")
VERSION = version()

ParallelCompile("TIDRA_BUILD_JOBS", default=0).install()


class staged_build_ext(build_ext):
    """Stages the sources when the extension is built, and compiles them all."""

    def build_extensions(self):
        sources = stage(STAGED)
        for ext in self.extensions:
            ext.sources = sources
            ext.include_dirs = [STAGED, os.path.join(STAGED, "include"), os.path.join(STAGED, "packages", "common")] + \
                ext.include_dirs
        super().build_extensions()


extension = Pybind11Extension(
    "tidra._tidra",
    ["src/tidra_python.cpp"],  # with the staged sources, set when it is built
    define_macros=[("TIDRA_VERSION", '"%s"' % VERSION)],
    cxx_std=20,
    # The limits must come out bit for bit as the program's: no fused
    # multiply-add, no fast-math (the optimisation is the interpreter's, -O2,
    # or what CFLAGS says; it changes no bit).
    extra_compile_args=["-ffp-contract=off", "-fno-fast-math"],
)

setup(
    version=VERSION,
    ext_modules=[extension],
    cmdclass={"build_ext": staged_build_ext},
    # Every file of the build in the temporary directory, none in the source tree.
    options={"build": {"build_base": os.path.join(WORK, "build")},
             "egg_info": {"egg_base": WORK}},
)
