#!/usr/bin/env python3
"""tidra-batch's progress: on the error stream when it is a terminal and
never otherwise; --progress and --no-progress force it either way. The
limits on standard output are the same bytes with or without it.

usage: progress_test.py TIDRA_BATCH SOURCE_DIR
"""
import os
import pty
import re
import subprocess
import sys
import tempfile
import time

batch, source = sys.argv[1], sys.argv[2]
constraints = f"{source}/examples/normal-season/TIDRA_Constraints.dat"
header = "sim,current_y,Bobs_s,Bobs_a,NRecobs_a,NRecobs_s,C_a0,t,TAC_s_lastyear,TAC_a_lastyear,C_a1,r_sur,r_com\n"
rows = "".join(f"{i},26,1500,{1000 + i},320,20,15,1.5,280,400,5,0.12,0.18\n" for i in range(1, 4))
failures = []


def check(what, ok, detail):
    if not ok:
        failures.append(f"{what}: {detail!r}")


with tempfile.TemporaryDirectory() as scratch:
    survey = f"{scratch}/seasons.csv"
    with open(survey, "w") as f:
        f.write(header + rows)

    def run(args, **kw):
        with open(f"{scratch}/err", "w+", newline="") as err:  # the error stream is a file, not a terminal
            out = subprocess.run([batch] + args, stdout=subprocess.PIPE, stderr=err, timeout=60, **kw)
            err.seek(0)
            return out.returncode, out.stdout, err.read()

    plain = run([constraints, survey])
    check("without an option, to a file", plain[0] == 0 and plain[2] == "", plain)
    quiet = run(["--no-progress", constraints, survey])
    check("--no-progress", quiet == plain, quiet)
    # A named file and a file on standard input both have a size: a percentage.
    for what, args, stdin in (("named file", [constraints, survey], None),
                              ("standard input", [constraints], open(survey))):
        shown = run(["--progress"] + args, stdin=stdin)
        check(f"--progress, {what}: same limits", shown[:2] == plain[:2], shown)
        check(f"--progress, {what}: the last line",
              re.fullmatch(r"\r3 rows done, \d+ rows a second, 100% of the input *\n", shown[2]), shown[2])

    # On a terminal, from a second into the run; the input is a pipe, whose
    # size is not known: no percentage.
    def on_terminal(args):
        leader, follower = pty.openpty()
        p = subprocess.Popen([batch, "--threads", "1"] + args + [constraints], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=follower)
        os.close(follower)
        p.stdin.write((header + rows).encode())
        p.stdin.flush()
        time.sleep(1.3)
        p.stdin.write(rows.encode())
        p.stdin.close()
        out = p.stdout.read()
        p.wait(timeout=60)
        seen = b""
        while True:
            try:
                part = os.read(leader, 4096)
            except OSError:  # the terminal is closed once the child has gone
                break
            if not part:
                break
            seen += part
        os.close(leader)
        return p.returncode, out, seen.decode()

    status, out, seen = on_terminal([])
    check("on a terminal: status", status == 0, status)
    check("on a terminal: the line", re.fullmatch(r"(\r\d+ rows? done, \d+ rows a second *)*\r6 rows done, "
                                                  r"\d+ rows a second *\r?\n", seen), seen)
    check("on a terminal: the limits", out.count(b"\n") == 7, out)
    status, out, seen = on_terminal(["--no-progress"])
    check("on a terminal, --no-progress", status == 0 and seen == "", seen)

if failures:
    sys.exit("\n".join(failures))
print("progress shows where it should and nowhere else")
