#!/usr/bin/env python3
"""Load test of the what-if explorer (tidra-explain --serve), all figures
measured in one run.

16 clients, each on its own keep-alive connection, send 2,000 evaluation
requests in all, each with its own edit of examples/normal-season (seeded).
Every answer is checked: the nine limits it shows must be those tidra-batch
--format tac (the lines of TAC.out) gives for the same seasons, computed
beforehand in one batch run. Then the latency of a request, its median and
99th percentile, against
- the floor: the same clients' requests that the server answers without an
  evaluation (a request naming a limit that is none, refused once its small
  body is parsed: the HTTP round trip through the same server, handler and
  connections, and nothing else);
- what a user would do instead: write the edited data files and run
  `tidra -nohess` in the directory, reading TAC.out (one what-if each).
The machine is shared: the load average is printed before and after.

usage: bench/explorer_load.py BUILD_DIR [SOURCE_DIR]
Exit status 1 when an answer is wrong; the timings decide nothing.
"""
import concurrent.futures
import http.client
import json
import os
import random
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = os.path.abspath(sys.argv[1])
source = os.path.abspath(sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), ".."))
explain = os.path.join(build, "explain", "tidra-explain")
batch = os.path.join(build, "batch", "tidra-batch")
tidra = os.path.join(build, "tidra")
season = os.path.join(source, "examples", "normal-season")
clients, requests = 16, 2000

survey_names = ["current_y", "Bobs_s", "Bobs_a", "NRecobs_a", "NRecobs_s", "C_a0", "t", "TAC_s_lastyear",
                "TAC_a_lastyear", "C_a1", "r_sur", "r_com"]
own = {"current_y": 26, "Bobs_s": 1500, "Bobs_a": 2100, "NRecobs_a": 320, "NRecobs_s": 20, "C_a0": 15, "t": 1.5,
       "TAC_s_lastyear": 280, "TAC_a_lastyear": 400, "C_a1": 5, "r_sur": 0.12, "r_com": 0.18}
rng = random.Random(20)
edits = []
for _ in range(requests):
    e = {"Bobs_a": f"{rng.uniform(0, 4000):.6g}", "NRecobs_a": f"{rng.uniform(0, 800):.6g}",
         "Bobs_s": f"{rng.uniform(100, 3000):.6g}", "beta": f"{rng.uniform(0.05, 0.3):.4g}"}
    edits.append(e)

# The expected limits: tidra-batch on the same seasons, as TAC.out writes them.
csv = ",".join(survey_names + ["beta"]) + "\n" + "".join(
    ",".join(str(e.get(n, own[n])) for n in survey_names) + "," + e["beta"] + "\n" for e in edits)
out = subprocess.run([batch, "--format", "tac", os.path.join(season, "TIDRA_Constraints.dat")], input=csv,
                     capture_output=True, text=True, check=True).stdout.splitlines()
header = out[0].split(",")
expected = [dict(zip(header, line.split(","))) for line in out[1:]]


def load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


print(f"load average {load()}")
top = tempfile.mkdtemp(prefix="explorer-load-")
server = subprocess.Popen([explain, "--serve", season], cwd=top, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True)
ready, _, _ = select.select([server.stdout], [], [], 20)
host = re.search(r"http://([^/]+)/", server.stdout.readline() if ready else "").group(1)
address, port = host.split(":")


resent = []  # requests resent on a new connection (list.append is atomic)


def client(share, evaluate=True):
    """One client's requests on one connection: (latencies, wrong answers)."""
    c = http.client.HTTPConnection(address, int(port), timeout=60)
    times, wrong = [], []
    for i in share:
        if evaluate:
            body, headers = json.dumps({"inputs": edits[i]}), {"Content-Type": "application/json", "Host": host}
        else:
            body, headers = '{"limit": "none"}', {"Content-Type": "application/json", "Host": host}
        t = time.perf_counter()
        try:
            c.request("POST", "/api/evaluate", body=body, headers=headers)
            r = c.getresponse()
        except (ConnectionResetError, BrokenPipeError, http.client.RemoteDisconnected):
            # The server let an idle keep-alive connection go as this request
            # was sent (a client on a loaded machine can sit past the
            # keep-alive time): resent once on a new connection, as browsers
            # do, and counted.
            resent.append(i)
            c.close()
            c = http.client.HTTPConnection(address, int(port), timeout=60)
            c.request("POST", "/api/evaluate", body=body, headers=headers)
            r = c.getresponse()
        data = r.read()
        times.append(time.perf_counter() - t)
        if not evaluate:
            if r.status != 400:
                wrong.append((i, r.status))
            continue
        answer = json.loads(data) if r.status == 200 else {}
        got = {l["name"]: l["value"] for l in answer.get("limits", [])}
        want = {k: v for k, v in expected[i].items() if k != "error"}
        if got != want:
            wrong.append((i, got, want))
    c.close()
    return times, wrong


def run(evaluate, clients=clients, requests=requests):
    shares = [range(k, requests, clients) for k in range(clients)]
    with concurrent.futures.ThreadPoolExecutor(clients) as pool:
        results = list(pool.map(lambda s: client(s, evaluate), shares))
    return [t for r in results for t in r[0]], [w for r in results for w in r[1]]


def quantiles(times):
    times = sorted(times)
    return statistics.median(times) * 1e3, times[int(0.99 * (len(times) - 1))] * 1e3


try:
    rounds = []
    for _ in range(3):
        floor_times, floor_wrong = run(False)
        times, wrong = run(True)
        rounds.append((quantiles(times), quantiles(floor_times), wrong + floor_wrong))
    # One client alone, request after request: the latency a person at the
    # page sees, beside an edit and a run by hand.
    alone, alone_wrong = run(True, 1, 200)
    alone_floor, alone_floor_wrong = run(False, 1, 200)
finally:
    server.terminate()
    server.wait(timeout=30)

# What a user would do instead: edit the files and run tidra, one what-if at a time.
work = os.path.join(top, "by-hand")
shutil.copytree(season, work)
with open(os.path.join(season, "TIDRA_Survey.dat")) as f:
    survey_text = f.read()
by_hand = []
for e in edits[:100]:
    t = time.perf_counter()
    text = survey_text.replace("\n2100\n", "\n" + e["Bobs_a"] + "\n", 1)
    with open(os.path.join(work, "TIDRA_Survey.dat"), "w") as f:
        f.write(text)
    subprocess.run([tidra, "-nohess"], cwd=work, capture_output=True, check=True)
    with open(os.path.join(work, "TAC.out")) as f:
        f.read()
    by_hand.append(time.perf_counter() - t)
shutil.rmtree(top, ignore_errors=True)
hand = quantiles(by_hand)

wrong = [w for r in rounds for w in r[2]] + alone_wrong + alone_floor_wrong
for (median, p99), (floor_median, floor_p99), _ in rounds:
    print(f"{clients} clients, {requests} requests: latency median {median:.2f} ms, 99th percentile {p99:.2f} ms; "
          f"the floor {floor_median:.2f} ms / {floor_p99:.2f} ms ({median / floor_median:.1f}x / "
          f"{p99 / floor_p99:.1f}x)")
a, f = quantiles(alone), quantiles(alone_floor)
print(f"1 client, 200 requests in turn: median {a[0]:.2f} ms, 99th percentile {a[1]:.2f} ms; the floor {f[0]:.2f} ms "
      f"({a[0] / f[0]:.1f}x); an edit and a run of tidra by hand {hand[0]:.2f} ms ({hand[0] / a[0]:.1f}x the "
      f"explorer's)")
print(f"load average {load()}")
total = 3 * 2 * requests + 2 * 200
print(f"{total - len(wrong)} answers right, {len(wrong)} wrong; {len(resent)} resent on a new connection")
for w in wrong[:5]:
    print("wrong:", w)
print(f"explorer load: {total - len(wrong)} passed, {len(wrong)} failed")
if len(resent) > total // 100:
    print(f"explorer load: {len(resent)} requests met a closed connection, more than an idle keep-alive explains")
    sys.exit(1)
sys.exit(1 if wrong else 0)
