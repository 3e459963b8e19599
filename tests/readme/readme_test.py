#!/usr/bin/env python3
"""Every command the README shows works as written after its two set-up
commands.

The source tree is copied to a scratch directory, with `build` there naming
the build under test, and HOME set to a scratch home. Then every ```sh block
of README.md runs in that copy, in order, from the top of the tree, each in
a shell of its own (`bash -e`), with ~/.local/bin first on PATH: the block
that installs the programs there comes right after the set-up commands. The
set-up block itself (tools/run-examples, tools/run-tests) is not run here:
it is what builds what this test runs. The sections "From R" and "From
Python" are left to packages/run-tests, which installs the packages as they
say and runs their examples. Any other ```r block runs with Rscript, and what
its comments say it prints must be printed. TAC.out of the README's
own run of normal-season must be the file the README shows.

usage: readme_test.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

build, source = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
readme = open(f"{source}/README.md", encoding="utf-8").read()
# The package sections, which packages/run-tests runs, are cut out here.
readme_here = re.sub(r"^### From (R|Python)\n.*?(?=^##)", "", readme, flags=re.M | re.S)
blocks = re.findall(r"^```(\w*)\n(.*?)^```$", readme_here, flags=re.M | re.S)
failures = []


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")
    return ok


def ignore(directory, names):
    # The build directories, the repository and the results of earlier runs.
    if os.path.abspath(directory) == source:
        return [n for n in names if n.startswith("build") or n == ".git"]
    return [n for n in names if n == "__pycache__"]


shell = [text for lang, text in blocks if lang == "sh"]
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

    for text in shell[1:]:
        first = text.strip().splitlines()[0]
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

    # The limits the README shows are those of its own run.
    shown = re.search(r"### The limits: `TAC.out`\n\nFor `examples/normal-season`:\n\n```\n(.*?)```", readme, re.S)
    tac_out = f"{top}/examples/normal-season/TAC.out"
    if check("the README's TAC.out", shown is not None and os.path.exists(tac_out), "not found"):
        check("TAC.out as the README shows it", open(tac_out).read() == shown.group(1),
              f"\n{open(tac_out).read()}\n!=\n{shown.group(1)}")

    # The R snippet, with what its comments say it prints.
    for lang, text in blocks:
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
print(f"{len(shell) - 1} shell blocks of README.md work as written")
