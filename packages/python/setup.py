"""Builds tidra's extension from the repository's own C++ sources.

The sources are those of cmake/library-sources.txt, the one list from which
CMake builds tidra's libraries: they are copied from the repository, two
levels up, into a fresh temporary directory and compiled there, every file,
with the program's floating-point settings: the rules exist once, in the
repository, and no object of an earlier build (nor an old copy of a header)
can be linked into a new one. As in CMake's build, the library (the kit, the
data part, the outputs, the rules and the library call) is compiled against
the source tree, and everything that stands on it (the explanation, the
curve's core, the layer shared with the R package and this package's glue)
against the public headers and those libraries' own roots alone, so that an
include of the rules from the glue fails to build here too. Everything the
build writes goes to that directory; nothing is written into the source
tree. The version is the program's, read from the project's CMakeLists.txt.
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
SOURCE_LIST = os.path.join(TOP, "cmake", "library-sources.txt")
# The targets of the list that are the library itself; the others stand on
# its public API.
LIBRARY = {"kit", "inputs", "outputs", "rules", "procedure"}
# The program's floating-point settings: the limits must come out bit for
# bit as the program's, so no fused multiply-add and no fast-math (the
# optimisation is the interpreter's, -O2, or what CFLAGS says; it changes no bit).
FP_FLAGS = ["-ffp-contract=off", "-fno-fast-math"]


def version():
    with open(os.path.join(TOP, "CMakeLists.txt"), encoding="utf-8") as f:
        found = re.search(r"project\(tidra VERSION ([0-9.]+)", f.read())
    if not found:
        raise SystemExit("tidra: no project(tidra VERSION ...) in CMakeLists.txt")
    return found.group(1)


def source_list():
    """(target, path) for every file of the list, in its order."""
    if not os.path.isfile(SOURCE_LIST):
        raise SystemExit("tidra: build from the repository's packages/python folder (the C++ sources are two levels up)")
    files = []
    with open(SOURCE_LIST, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            target, pattern = line
            found = sorted(glob.glob(os.path.join(TOP, pattern)))
            if not found:
                raise SystemExit("tidra: cmake/library-sources.txt: %s names no file" % pattern)
            files += [(target, os.path.relpath(p, TOP)) for p in found]
    return files


def stage(target_dir):
    """Copies the sources and the headers of their directories: the library's
    under source/ (at their paths), each other target's under roots/TARGET/
    (as DIR/NAME, DIR the last part of its directory, as CMake's roots have
    them). Returns the library's sources, the other sources and the roots
    of the public API."""
    library, public, roots = [], [], [os.path.join(target_dir, "source", "include")]
    copied = set()

    def copy(src, dst):
        if dst not in copied:
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(os.path.join(TOP, src), dst)
            copied.add(dst)

    for target, path in source_list():
        directory = os.path.dirname(path)
        if target in LIBRARY:
            place = os.path.join(target_dir, "source", directory)
        else:
            root = os.path.join(target_dir, "roots", target)
            if root not in roots:
                roots.append(root)
            place = os.path.join(root, os.path.basename(directory))
        for header in glob.glob(os.path.join(TOP, directory, "*.h")):
            copy(os.path.relpath(header, TOP), os.path.join(place, os.path.basename(header)))
        staged = os.path.join(place, os.path.basename(path))
        copy(path, staged)
        if path.endswith(".cpp"):
            (library if target in LIBRARY else public).append(staged)
    glue = os.path.join(target_dir, "tidra_python.cpp")
    shutil.copyfile(os.path.join(HERE, "src", "tidra_python.cpp"), glue)
    return library, public + [glue], roots


class staged_build_ext(build_ext):
    """Stages the sources when the extension is built, and compiles them all:
    the library against the source tree, the rest against the public roots."""

    def build_extensions(self):
        library, public, roots = stage(STAGED)
        objects = self.compiler.compile(
            library, output_dir=os.path.join(WORK, "objects"),
            include_dirs=[os.path.join(STAGED, "source"), os.path.join(STAGED, "source", "include")],
            extra_postargs=["-std=c++20"] + FP_FLAGS)
        for ext in self.extensions:
            ext.sources = public
            ext.include_dirs = roots + ext.include_dirs
            ext.extra_objects = objects
        super().build_extensions()


if __name__ == "__main__":
    WORK = tempfile.mkdtemp(prefix="tidra-python-build-")
    atexit.register(shutil.rmtree, WORK, ignore_errors=True)
    STAGED = os.path.join(WORK, "staged")
    VERSION = version()
    ParallelCompile("TIDRA_BUILD_JOBS", default=0).install()
    extension = Pybind11Extension(
        "tidra._tidra",
        ["src/tidra_python.cpp"],  # with the staged sources, set when it is built
        define_macros=[("TIDRA_VERSION", '"%s"' % VERSION)],
        cxx_std=20,
        extra_compile_args=FP_FLAGS,
    )
    setup(
        version=VERSION,
        ext_modules=[extension],
        cmdclass={"build_ext": staged_build_ext},
        # Every file of the build in the temporary directory, none in the source tree.
        options={"build": {"build_base": os.path.join(WORK, "build")},
                 "egg_info": {"egg_base": WORK}},
    )
