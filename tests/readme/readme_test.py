#!/usr/bin/env python3
"""Every command the README and the pages under docs/ show works as written
after the README's two set-up commands.

The source tree is copied to a scratch directory, with `build` there naming
the build under test, and HOME set to a scratch home. Then every ```sh block
of README.md, and then of each page of docs/, runs in that copy, in order,
from the top of the tree, each in a shell of its own (`bash -e`), with
~/.local/bin first on PATH: the block that installs the programs there comes
right after the set-up commands. The set-up block itself (tools/run-examples,
tools/run-tests) is not run here: it is what builds what this test runs. The
sections "From R" and "From Python" are left to packages/run-tests, which
installs the packages as they say and runs their examples. Any other ```r
block runs with Rscript, and what its comments say it prints must be
printed. Every TAC.out a document shows ("Sardine TAC: ..." in a block of its
own) must be the file of the documents' own run of normal-season.

usage: readme_test.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
documents = ["README.md"] + sorted("docs/" + f for f in os.listdir(f"{source}/docs") if f.endswith(".md"))
texts = {d: open(f"{source}/{d}", encoding="utf-8").read() for d in documents}
readme = texts["README.md"]


def without_packages(text):
    out, skip_level, code = [], 0, False
    for line in text.splitlines(keepends=True):
        if line.startswith("```"):
            code = not code
        m = None if code else re.match(r"^(#+) ", line)
        if m:
            level = len(m.group(1))
            if skip_level and level <= skip_level:
                skip_level = 0
            if re.match(r"^#+ From (R|Python)$", line.rstrip("\n")):
                skip_level = level
                continue
        if not skip_level:
            out.append(line)
    return "".join(out)


blocks = {d: re.findall(r"^```(\w*)\n(.*?)^```$", without_packages(texts[d]), flags=re.M | re.S)
          for d in documents}
failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")
    return ok


# The README's table of Debian packages names what tools/install-deps
# installs, no more and no less.
deps = open(f"{source}/tools/install-deps", encoding="utf-8").read()
installed = set(re.findall(r"need\+=\(([^)$\"]+)\)", deps))
installed = {p for group in installed for p in group.split()}
installed |= {"r-cran-" + p for loop in re.findall(r"for p in ([^;]+); do", deps) for p in loop.split()}
installed |= set(re.findall(r":(python3-[\w.-]+)", deps))
table = readme[readme.index("| for | Debian packages |"):]
table = table[:table.index("\n\n")]
listed = set(re.findall(r"`([\w.+-]+)`", table))
check("the README's Debian packages", listed == installed,
      f"only in tools/install-deps: {sorted(installed - listed)}; only in the README: {sorted(listed - installed)}")


def ignore(directory, names):
    # The build directories, the repository and the results of earlier runs.
    if os.path.abspath(directory) == source:
        return [n for n in names if n.startswith("build") or n == ".git"]
    return [n for n in names if n == "__pycache__"]


shell = [text for lang, text in blocks["README.md"] if lang == "sh"]
setup = [text for text in shell if "./tools/run-examples" in text]
check("the set-up block", len(setup) == 1 and shell and shell[0] == setup[0], "it must be the first sh block")
install = [text for text in shell if "cmake --install build" in text]
check("the install block", install and shell.index(install[0]) == 1, "it must follow the set-up block")

with tempfile.TemporaryDirectory() as scratch:
    top, home = f"{scratch}/tidra", f"{scratch}/home"
    shutil.copytree(source, top, ignore=ignore, symlinks=True)
    os.symlink(build, f"{top}/build")
    os.makedirs(home)
    env = dict(os.environ, HOME=home, PATH=f"{home}/.local/bin:{os.environ['PATH']}")
    env.pop("TIDRA_BUILD_DIR", None)

    page_shell = [(d, text) for d in documents[1:] for lang, text in blocks[d] if lang == "sh"]
    for where, text in [("README.md", t) for t in shell[1:]] + page_shell:
        first = where + ": " + text.strip().splitlines()[0]
        run = subprocess.run(["bash", "-e", "-c", text], cwd=top, env=env, capture_output=True, text=True,
                             timeout=300)
        check(f"the block starting {first!r}", run.returncode == 0,
              f"status {run.returncode}\n{run.stderr[-3000:]}")
        if text is install[0]:
            for program in ("tidra", "tidra-batch", "tidra-explain", "tidra-curve"):
                check(f"{program} installed", os.access(f"{home}/.local/bin/{program}", os.X_OK),
                      os.listdir(f"{home}/.local/bin") if os.path.isdir(f"{home}/.local/bin") else "no bin")
                v = subprocess.run([program, "--version"], env=env, capture_output=True, text=True)
                check(f"{program} --version from PATH", re.fullmatch(rf"{program} \d+\.\d+\.\d+\n", v.stdout),
                      v.stdout + v.stderr)

    # The limits the documents show are those of their own run.
    tac_out = f"{top}/examples/normal-season/TAC.out"
    shown = [(d, m.group(1)) for d in documents
             for m in re.finditer(r"^```\n(Sardine TAC: .*?)```$", texts[d], flags=re.M | re.S)]
    if check("a TAC.out shown", shown and os.path.exists(tac_out), "not found"):
        for d, text in shown:
            check(f"TAC.out as {d} shows it", open(tac_out).read() == text, f"\n{open(tac_out).read()}\n!=\n{text}")

    # The R snippet, with what its comments say it prints.
    for lang, text in [b for d in documents for b in blocks[d]]:
        if lang != "r":
            continue
        if not check("Rscript", shutil.which("Rscript"), "R is not installed (tools/install-deps installs it)"):
            break
        run = subprocess.run(["Rscript", "-e", text], cwd=top, env=env, capture_output=True, text=True,
                             timeout=120)
        check("the R snippet", run.returncode == 0, f"status {run.returncode}\n{run.stderr[-3000:]}")
        said = [m.group(1) for line in text.splitlines()
                if not line.lstrip().startswith("#") and (m := re.search(r"#\s*(\S+)\s*$", line))
                and re.fullmatch(r"[-\d.e+]+", m.group(1))]
        printed = re.findall(r"^\[1\] (.*)$", run.stdout, re.M)
        check("what the R snippet prints", printed == said, f"{printed} printed, {said} in its comments")

if failures:
    sys.exit("\n".join(failures))
print(f"{len(shell) - 1 + len(page_shell)} shell blocks of README.md and docs/ work as written")
