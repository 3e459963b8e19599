#!/usr/bin/env python3
"""tidra-explain --serve, the what-if explorer, end to end over HTTP.

The real server runs on a copy of each example season in a fresh directory.
Every answer about limits is checked against the real tidra run on the same
edited season (the edited files written here, independently of the server):
the nine lines of TAC.out, its message when the season cannot be evaluated,
the stage table against tidra-explain --html on the edited directory, the
saved working directory run through tidra. Then the refusals (malformed
JSON, unknown names, fields that are no numbers, huge bodies, a wrong Host
header, a slow client), each with its status and message, the server still
answering after them; many requests at once; the address options; SIGINT and
SIGTERM ending it with status 0; and that it wrote no file anywhere.

usage: explorer_server_test.py TIDRA TIDRA_EXPLAIN TIDRA_CURVE SOURCE_DIR
"""
import concurrent.futures
import http.client
import html as html_text
import io
import json
import math
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tarfile
import tempfile
import time

tidra, explain, curve_tool, source = sys.argv[1:5]
examples = os.path.join(source, "examples")
failures = []
scratch = tempfile.mkdtemp(prefix="explorer-test-")


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")
    return ok


def equal(what, got, want):
    return check(what, got == want, f"got {got!r}, want {want!r}")


class Server:
    """The explorer on a copy of a season, run from an empty directory."""

    def __init__(self, season="normal-season", args=(), name=None, source_dir=None):
        self.top = tempfile.mkdtemp(dir=scratch)
        self.season = os.path.join(self.top, name or season)
        shutil.copytree(source_dir or os.path.join(examples, season), self.season)
        self.cwd = os.path.join(self.top, "run")
        os.mkdir(self.cwd)
        self.proc = subprocess.Popen([explain, "--serve", self.season, *args], cwd=self.cwd,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 20)
        self.banner = self.proc.stdout.readline() if ready else ""
        m = re.search(r"http://([^/]+)/", self.banner)
        self.host = m.group(1) if m else ""
        self.address, _, port = self.host.rpartition(":")
        self.address = self.address.strip("[]")
        self.port = int(port) if port else 0

    def request(self, method, path, body=None, headers=None, host=None):
        c = http.client.HTTPConnection(self.address, self.port, timeout=30)
        h = {"Host": host or self.host}
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
            h["Content-Type"] = "application/json"
        h.update(headers or {})
        c.request(method, path, body=body, headers=h)
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, {k.lower(): v for k, v in r.getheaders()}, data

    def post(self, path, body):
        status, headers, data = self.request("POST", path, body)
        return status, headers, data

    def evaluate(self, inputs, limit=None):
        body = {"inputs": inputs}
        if limit:
            body["limit"] = limit
        status, _, data = self.post("/api/evaluate", body)
        return status, json.loads(data)

    def stop(self, sig=signal.SIGTERM):
        self.proc.send_signal(sig)
        try:
            out, err = self.proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
        return self.proc.returncode, out, err


def ended(server):
    """The status and error stream of a server that should end of itself."""
    try:
        server.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        server.proc.kill()
        server.proc.wait()
    return server.proc.returncode, server.proc.stderr.read()


def snapshot(path):
    """Every file under path with its bytes and modification time."""
    files = {}
    for root, dirs, names in os.walk(path):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                files[os.path.relpath(p, path)] = (f.read(), os.stat(p).st_mtime_ns)
    return files


def edited_copy(season, inputs):
    """The season's directory with each input's number replaced, written here:
    the line under the input's comment "# NAME:" in the example files."""
    d = tempfile.mkdtemp(dir=scratch)
    for file in ("TIDRA_Constraints.dat", "TIDRA_Survey.dat"):
        with open(os.path.join(examples, season, file)) as f:
            lines = f.read().split("\n")
        for i, line in enumerate(lines):
            m = re.match(r"# ([A-Za-z_0-9\[\]]+):", line)
            if m and m.group(1) in inputs:
                lines[i + 1] = str(inputs[m.group(1)])
        with open(os.path.join(d, file), "w") as f:
            f.write("\n".join(lines))
    return d


def run_tidra(directory):
    r = subprocess.run([tidra, "-nohess"], cwd=directory, capture_output=True, text=True)
    with open(os.path.join(directory, "TAC.out")) as f:
        return r.returncode, f.read(), r.stderr


def shown_lines(answer):
    return "".join(f"{l['label']}: {l['value']}\n" for l in answer["limits"])


# ---- the limits, against tidra on the same edited season --------------------
s = Server()
equal("the address to open", s.banner,
      f"tidra-explain: the season of {s.season} at http://127.0.0.1:{s.port}/ (Ctrl-C stops it)\n")
before = snapshot(s.top)

_, own_tac, _ = run_tidra(edited_copy("normal-season", {}))
file_order = [i["name"] for i in json.loads(subprocess.run([explain, "--json", s.season], capture_output=True,
                                                            text=True).stdout)["inputs"]]
cases = [
    {},
    {"Bobs_a": "1890"},
    {"Bobs_a": "0"},                       # anchovy exceptional circumstances
    {"Bobs_s": "300", "NRecobs_s": "25"},  # sardine exceptional circumstances and the top-up
    {"beta": "0.2", "TAC_s_lastyear": "100"},
    {"NRecobs_a": "1e3", "C_a0": " 40 "},  # an exponent, blanks around a number
    {"maxinc1_a": "20", "maxinc2_a": "0.5", "TAB_ads": "2"},
    {"avgw_a[1]": "0.004", "r_sur": "0.3", "r_com": "0.3", "TAB_rh": "9.3"},
]
for inputs in cases:
    status, answer = s.evaluate(inputs)
    edited = edited_copy("normal-season", {k: v.strip() for k, v in inputs.items()})
    rc, tac, err = run_tidra(edited)
    what = f"evaluate {inputs}"
    if not (equal(what + ": status", status, 200) and equal(what + ": ok", answer.get("ok"), True)):
        continue
    equal(what + ": the limits as TAC.out gives them", shown_lines(answer), tac)
    equal(what + ": the season's own beside them",
          "".join(f"{l['label']}: {l['own']}\n" for l in answer["limits"]), own_tac)
    for l in answer["limits"]:
        if l["value"] == l["own"] and not l["changed"]:
            equal(what + f": {l['name']} unchanged", l["difference"], "0")
    equal(what + ": the changes named, in the files' order", [c["name"] for c in answer["changed"]],
          [n for n in file_order if n in inputs])

# The stage table of the chosen limit is the report's block of that limit.
status, answer = s.evaluate({"Bobs_a": "350"}, limit="TAC1_a")
report = subprocess.run([explain, "--html", edited_copy("normal-season", {"Bobs_a": "350"})],
                        capture_output=True, text=True).stdout
block = re.search(r'<div class="limit" id="TAC1_a">.*?</div>\n', report, re.S)
check("the stage table is the report's", block and answer["stages"] == block.group(0),
      answer.get("stages", "")[:300])
check("the deciding stage is marked", 'class="stage decided"' in answer["stages"] and "decides" in answer["stages"])

# A season the procedure cannot evaluate: tidra's message, no limits.
status, answer = s.evaluate({"Bavg_a": "0"})
rc, tac, err = run_tidra(edited_copy("normal-season", {"Bavg_a": "0"}))
equal("a season that cannot be evaluated: status", (status, answer.get("ok"), "limits" in answer), (200, False, False))
check("its message is tidra's", rc == 1 and answer.get("error", "?") + "\n" in err, f"{answer} / {err}")

# ---- the chart: tidra-curve's own, with the point of the edited season -------
status, headers, svg = s.post("/api/chart", {"inputs": {"Bobs_a": "1000"}, "input": "Bobs_a", "limit": "TACs"})
svg = svg.decode()
equal("the chart: status and type", (status, headers.get("content-type")), (200, "image/svg+xml"))
curve_dir = edited_copy("normal-season", {"Bobs_a": "1000"})
page_status, _, page = s.request("GET", "/")
page = page.decode()
slider = re.search(r'<input type="range" data-for="Bobs_a"[^>]* min="([^"]+)" max="([^"]+)"', page)
if check("the page has a slider for Bobs_a", slider is not None):
    # tidra-curve's chart with the explorer's line under the title; the edited
    # season's mark is "as edited" where tidra-curve writes "this season".
    subtitle = "As edited in the explorer: Bobs_a 1000 (the season's 2100); every other input as the season has it"
    curve = subprocess.run([curve_tool, "Bobs_a", "--from", slider.group(1), "--to", slider.group(2), "--steps", "200",
                            "-d", curve_dir, "--csv", os.devnull, "--svg", "-", "--subtitle", subtitle],
                           capture_output=True, text=True)
    standalone = curve.stdout.split("\n", 1)[1].replace('id="', 'id="explorer-chart-').replace(
        "url(#", "url(#explorer-chart-").replace('href="#', 'href="#explorer-chart-')
    equal("the chart is tidra-curve's of the edited season",
          svg.replace(">as edited: 1000<", ">this season: 1000<").replace(">as edited<", ">this season<"), standalone)
    check("the edited season's mark says so", ">as edited: 1000<" in svg and ">this season" not in svg)
    check("the chart's subtitle names the edit with the season's value",
          ">As edited in the explorer: Bobs_a 1000 (the season&apos;s 2100); every other input" in svg)

# An edit beyond the slider's range: the chart's range follows it, so that the
# edited season lies on the chart.
status, _, svg = s.post("/api/chart", {"inputs": {"Bobs_a": "90000"}, "input": "Bobs_a", "limit": "TACs"})
svg = svg.decode()
check("an edit beyond the slider lies on the chart", status == 200 and ">as edited: 90000<" in svg
      and "outside the sweep" not in svg, svg[:400])
for body, status_want, message in [
    ({"input": "current_y"}, 400, "Error: current_y is the year"),
    ({"input": "Bobs_a", "limit": "TAB9"}, 400, 'Error: "limit" must be "TACs"'),
    ({"limit": "TACs"}, 400, 'Error: "input" must name'),
]:
    status, _, data = s.post("/api/chart", body)
    check(f"chart {body}: refused", status == status_want and json.loads(data)["error"].startswith(message), data)

# ---- the page: a field for each input with its words, 12 sliders, nothing from outside --
equal("the page: status", page_status, 200)
names = re.findall(r'<input class="value"[^>]* name="([^"]+)"', page)
read_inputs = subprocess.run([explain, "--json", f"{source}/examples/normal-season"], capture_output=True,
                             text=True, timeout=60)
read_inputs = json.loads(read_inputs.stdout)["inputs"]
equal("the page holds the inputs, the survey's first, each file's in its order", names,
      [i["name"] for i in read_inputs if i["file"] == "TIDRA_Survey.dat"] +
      [i["name"] for i in read_inputs if i["file"] == "TIDRA_Constraints.dat"])
check("each field is labelled with its description and unit",
      '<code>Bobs_a</code> anchovy biomass of last year&apos;s survey <span class="unit">(as in the input files)</span>'
      in page and '<code>t</code> time term of the back-calculation of anchovy recruitment <span class="unit">'
      "(months)</span>" in page, "labels")
equal("a slider for each survey input", len(re.findall(r'<input type="range"', page)), 12)
check("the page refers to nothing outside", not re.search(r'(src|href)="(https?:)?//', page), "a link out")
status, headers, _ = s.request("GET", "/")
check("the page forbids loading from elsewhere", "default-src 'none'" in headers.get("content-security-policy", ""))

# ---- saving: the report and the working directory, as downloads -------------
status, headers, data = s.post("/api/report", {"inputs": {"Bobs_a": "1890"}})
equal("the report is a download", headers.get("content-disposition"),
      'attachment; filename="normal-season-edited-report.html"')
html = data.decode()
# Each edited input is marked so, the file's value and the difference beside
# it; every other input keeps its file and line; the season's limits stand
# beside the edited ones.
row = re.search(r'<tr class="input edited" data-name="Bobs_a">.*?</tr>', html)
equal("the report marks the edited input, with the file's value",
      row and [html_text.unescape(re.sub(r"<[^>]+>", "", c)) for c in re.findall(r"<td[^>]*>(.*?)</td>", row.group(0))],
      ["Bobs_a", "Anchovy biomass of last year's survey", "1890", "as in the input files",
       "edited in the explorer; TIDRA_Survey.dat:7 holds 2100", "2100", "-210"])
check("an input not edited keeps its file and line",
      re.search(r'<tr class="input" data-name="Bobs_s">.*?<td class="origin"><code>TIDRA_Survey.dat:5</code></td>'
                r'<td class="value file-value"></td>', html), "Bobs_s")
equal("the report's edits are listed at its head", re.findall(r'<div class="remark edited" id="edited">.*?</ul>', html, re.S),
      ['<div class="remark edited" id="edited"><strong>One input was edited in the explorer</strong>: this report is '
       'of the season as edited, not as its files have it.\n<ul>\n<li><code>Bobs_a</code> 1890, edited; '
       '<code>TIDRA_Survey.dat:7</code> holds 2100 (difference -210)</li>\n</ul>'])
check("the report's title says it is edited",
      "<title>Catch limits of the season in" in html and ", as edited in the explorer</title>" in html)
_, own_tac, _ = run_tidra(edited_copy("normal-season", {}))
own_rows = re.findall(r'<tr class="limit-line"[^>]*><td class="label">[^<]*</td><td class="value">[^<]*</td>'
                      r'<td class="value own">([^<]*)</td><td class="value difference">([^<]*)</td>', html)
equal("the season's own limits beside the edited", [o for o, _ in own_rows],
      [line.split(": ")[1] for line in own_tac.splitlines()])
_, page_answer = s.evaluate({"Bobs_a": "1890"})
equal("and the differences, as the page gives them", [d for _, d in own_rows],
      [l["difference"] for l in page_answer.get("limits", [])])
rc, tac, _ = run_tidra(edited_copy("normal-season", {"Bobs_a": "1890"}))
rows = re.findall(r'<tr class="limit-line"[^>]*><td class="label">([^<]*)</td><td class="value">([^<]*)</td>', html)
equal("the report's limits are tidra's", "".join(f"{a}: {b}\n" for a, b in rows), tac)

for inputs, folder, changed in [
    ({"Bobs_a": "1890", "beta": "0.125"}, "normal-season-edited",
     "# Changed from the season's files: beta from 0.12 (TIDRA_Constraints.dat:29) to 0.125 (+0.005), "
     "Bobs_a from 2100 (TIDRA_Survey.dat:7) to 1890 (-210)"),
    ({}, "normal-season", "# Changed from the season's files: nothing"),
]:
    status, headers, data = s.post("/api/working-directory", {"inputs": inputs})
    equal(f"working directory {inputs}: a tar download", (status, headers.get("content-type"),
                                                          headers.get("content-disposition")),
          (200, "application/x-tar", f'attachment; filename="{folder}.tar"'))
    out = tempfile.mkdtemp(dir=scratch)
    with tarfile.open(fileobj=io.BytesIO(data)) as t:
        equal("the archive's members", sorted(t.getnames()),
              [folder, f"{folder}/TIDRA_Constraints.dat", f"{folder}/TIDRA_Survey.dat"])
        t.extractall(out)
    saved = os.path.join(out, folder)
    for file in ("TIDRA_Constraints.dat", "TIDRA_Survey.dat"):
        with open(os.path.join(saved, file)) as f:
            equal(f"{file} names the changes on its second line", f.read().split("\n")[1], changed)
    with open(os.path.join(saved, "TIDRA_Survey.dat")) as f:
        survey = f.read()
    marked = "# edited in the explorer: TIDRA_Survey.dat:7 of the season holds 2100 (difference -210)\n1890\n"
    equal(f"{inputs}: an edited input is marked above its number", marked in survey, bool(inputs))
    rc, tac, err = run_tidra(saved)
    _, want, _ = run_tidra(edited_copy("normal-season", inputs))
    equal(f"tidra on the saved directory {inputs}", (rc, tac), (0, want))
    check("tidra reads the saved files without a warning", "Warning" not in err, err)

# ---- a season the reader warns about: the page shows the warnings ----------
warned = Server(source_dir=edited_copy("normal-season", {"Bobs_a": "2100abc"}))
_, _, warned_page = warned.request("GET", "/")
warned_page = warned_page.decode()
warning = ('Warning: TIDRA_Survey.dat line 7: input 3 of 12 (Bobs_a[25]): the field &quot;2100abc&quot; reads as 2100; '
           'the characters &quot;abc&quot; after the number are ignored')
check("the page lists the reader's warning", re.search(r'<div class="warnings" id="reader-warnings">.*<li>' +
                                                       re.escape(warning) + "</li>", warned_page, re.S), warned_page[:3000])
check("and shows it under the field of the value read",
      re.search(r'name="Bobs_a" value="2100"[^>]*>(<input type="range"[^>]*>)?<div class="warning">' +
                re.escape(warning) + "</div>", warned_page), "field")
check("a season without warnings has no such list", 'id="reader-warnings"' not in page)
warned.stop()

# ---- a data file changed on disk after the start: every answer says so -----
moved = Server()
_, before_change = moved.evaluate({})
equal("files as read: nothing changed", before_change.get("files_changed"), [])
with open(os.path.join(moved.season, "TIDRA_Survey.dat"), "a") as f:
    f.write("# a line added after the explorer read the file\n")
_, after_change = moved.evaluate({})
equal("a file changed on disk is named", after_change.get("files_changed"),
      ["TIDRA_Survey.dat has changed on disk since the explorer read it; the page shows the season as it was "
       "read: start tidra-explain --serve again to explore the file as it is now"])
equal("and the limits are still those of the season read", after_change.get("limits"), before_change.get("limits"))
moved.stop()

# ---- biomasses near the largest double: finite sliders, a report ------------
for value in ("6e307", "1e308", "1.7976931348623157e308"):
    big = Server(source_dir=edited_copy("normal-season", {"Bobs_a": value}))
    _, _, big_page = big.request("GET", "/")
    big_page = big_page.decode()
    slider = re.search(r'<input type="range" data-for="Bobs_a"[^>]* min="([^"]+)" max="([^"]+)" step="([^"]+)"',
                       big_page)
    check(f"Bobs_a {value}: the slider runs over finite numbers past the value", slider and all(
        math.isfinite(float(x)) for x in slider.groups()) and float(slider.group(2)) >= float(value), slider and
        slider.groups())
    check(f"Bobs_a {value}: no infinity on the page", "inf" not in re.sub(r"[A-Za-z]*inf[a-z]", "", big_page),
          re.findall(r".{40}inf.{20}", big_page)[:3])
    for inputs in ({}, {"Bobs_s": "1e308"}):
        status, headers, data = big.post("/api/report", {"inputs": inputs})
        check(f"Bobs_a {value}, edits {inputs}: the report", status == 200 and b"<svg" in data, (status, data[:300]))
    big.stop()

# ---- refusals, each with its reason; the server goes on ---------------------
long_field = "1" * 65
refusals = [
    ("malformed JSON", "/api/evaluate", b'{"inputs": {', 400, "Error: the request is not valid JSON"),
    ("not an object", "/api/evaluate", b"[1, 2]", 400, "Error: the request must be a JSON object"),
    ("a field the address does not take", "/api/evaluate", b'{"input": {}}', 400,
     'Error: the request has a field "input" that this address does not take; it takes inputs, limit'),
    ("inputs not an object", "/api/evaluate", b'{"inputs": [1]}', 400,
     'Error: "inputs" must be an object from input names to their values'),
    ("an unknown input", "/api/evaluate", b'{"inputs": {"bobs_a": "1"}}', 400,
     'Error: "bobs_a" is not an input of the procedure; the inputs are min_s, max_s'),
    ("not a number", "/api/evaluate", b'{"inputs": {"Bobs_a": "12abc"}}', 400,
     'Error: Bobs_a: the field "12abc" is not a number'),
    ("an empty field", "/api/evaluate", b'{"inputs": {"Bobs_a": ""}}', 400,
     'Error: Bobs_a: the field "" is not a number'),
    ("inf", "/api/evaluate", b'{"inputs": {"Bobs_a": "inf"}}', 400, 'Error: Bobs_a: the field "inf" is not a number'),
    ("a decimal comma", "/api/evaluate", b'{"inputs": {"r_sur": "0,12"}}', 400,
     'Error: r_sur: the field "0,12" has a decimal comma; write the number with a decimal point'),
    ("beyond a double", "/api/evaluate", b'{"inputs": {"q": "1e999"}}', 400,
     'Error: q: the number "1e999" lies outside the range of a double'),
    ("a field too long", "/api/evaluate", ('{"inputs": {"q": "%s"}}' % long_field).encode(), 400,
     "Error: q: the field is longer than 64 characters"),
    ("a value of no type taken", "/api/evaluate", b'{"inputs": {"q": [1]}}', 400,
     "Error: q: the value must be a number, or its text"),
    ("an unknown limit", "/api/evaluate", b'{"limit": "TAC9"}', 400, 'Error: "limit" must name one of the nine'),
    ("a huge body", "/api/evaluate", b"{" + b" " * (70 * 1024) + b"}", 413,
     "Error: the request is larger than 65536 bytes, the most taken"),
]
for what, path, body, status_want, message in refusals:
    status, headers, data = s.request("POST", path, body, {"Content-Type": "application/json"})
    got = json.loads(data).get("error", "") if data.startswith(b"{") else data.decode(errors="replace")
    check(f"refused: {what}", status == status_want and got.startswith(message), f"{status} {got[:200]}")

for what, method, path, headers, host, status_want, message in [
    ("a wrong Host header (DNS rebinding)", "GET", "/", {}, f"rebound.example:{s.port}", 403,
     f'Error: the request was sent to "rebound.example:{s.port}"; this explorer serves 127.0.0.1:{s.port} only'),
    ("another port in the Host header", "GET", "/", {}, "127.0.0.1:1", 403, 'Error: the request was sent to "127.0.0.1:1"'),
    ("a body that is not JSON", "POST", "/api/evaluate", {"Content-Type": "text/plain"}, None, 415,
     "Error: the request's body must be JSON (Content-Type: application/json)"),
    ("a GET of a POST address", "GET", "/api/evaluate", {}, None, 404,
     "Error: GET is not taken at /api/evaluate: it takes POST with a JSON body"),
    ("a file of the season by name", "GET", "/TIDRA_Survey.dat", {}, None, 404,
     "Error: there is nothing at /TIDRA_Survey.dat; the explorer's page is at /"),
    ("a path out of the tree", "GET", "/../../etc/passwd", {}, None, 404, "Error: there is nothing at"),
]:
    status, _, data = s.request(method, path, b"{}" if method == "POST" else None, headers, host)
    got = json.loads(data).get("error", "")
    check(f"refused: {what}", status == status_want and got.startswith(message), f"{status} {got[:200]}")
status, _, _ = s.request("GET", "/", host=f"localhost:{s.port}")
equal("localhost at the port is this address too", status, 200)
c = socket.create_connection(("127.0.0.1", s.port))
c.sendall(b"GET / HTTP/1.0\r\n\r\n")
check("a request without a Host header is refused", c.recv(100).startswith(b"HTTP/1.1 403"))
c.close()

# A slow client holds a connection: the others are served meanwhile, and it
# is refused once its request has not arrived whole in time.
slow = socket.create_connection(("127.0.0.1", s.port))
slow.sendall(f"POST /api/evaluate HTTP/1.1\r\nHost: {s.host}\r\nContent-Type: application/json\r\n".encode())
silent = socket.create_connection(("127.0.0.1", s.port))
with concurrent.futures.ThreadPoolExecutor(8) as pool:
    answers = list(pool.map(lambda v: s.evaluate({"Bobs_a": str(v)}), range(500, 2100, 100)))
check("served while a slow client waits", all(st == 200 and a["ok"] for st, a in answers))
slow.settimeout(30)
# The reply may come in more than one piece: read it to the end.
reply = b""
while piece := slow.recv(4096):
    reply += piece
check("the slow client is refused", reply.startswith(b"HTTP/1.1 400") and
      b"did not arrive whole within 3 s" in reply, reply[:300])
slow.close()
silent.settimeout(30)
equal("a client that sends nothing is let go", silent.recv(100), b"")
silent.close()

# Many requests at once, each answered for its own edit.
edits = [{"Bobs_a": str(100 + 37 * i), "NRecobs_a": str(50 + 11 * i)} for i in range(64)]
alone = [shown_lines(s.evaluate(e)[1]) for e in edits[:8]]
with concurrent.futures.ThreadPoolExecutor(32) as pool:
    together = list(pool.map(lambda e: shown_lines(s.evaluate(e)[1]), edits))
equal("answers at once are the answers alone", together[:8], alone)
for e in (edits[5], edits[40]):
    equal(f"an answer under load is tidra's {e}", together[edits.index(e)], run_tidra(edited_copy("normal-season", e))[1])

rc, out, err = s.stop(signal.SIGINT)
equal("SIGINT stops it with status 0", (rc, out, err), (0, "", "tidra-explain: stopped (SIGINT)\n"))
equal("it wrote no file, in the season or where it ran", snapshot(s.top), before)

# SIGTERM, with a connection still open (a browser's keep-alive).
s = Server("low-biomass-season")
held = socket.create_connection(("127.0.0.1", s.port))
held.sendall(f"GET / HTTP/1.1\r\nHost: {s.host}\r\n\r\n".encode())
held.recv(100)
rc, out, err = s.stop(signal.SIGTERM)
equal("SIGTERM stops it with status 0", (rc, err), (0, "tidra-explain: stopped (SIGTERM)\n"))
held.close()

# ---- the address: loopback by default, another only when asked --------------
s = Server(args=("--listen", "127.0.0.2"))
equal("--listen 127.0.0.2", s.banner.split(" at ")[1], f"http://127.0.0.2:{s.port}/ (Ctrl-C stops it)\n")
equal("its own address in the Host header", s.request("GET", "/")[0], 200)
equal("not 127.0.0.1", s.request("GET", "/", host=f"127.0.0.1:{s.port}")[0], 403)
taken = s.port
other = Server(args=("--port", str(taken), "--listen", "127.0.0.2"))
rc, err = ended(other)
equal("a port that is taken", (rc, err),
      (1, f"Error: cannot listen on 127.0.0.2 port {taken}: Address already in use\n"))
s.stop()

for args, want in [
    (("--listen", "0.0.0.0"), "Error: --listen 0.0.0.0 is every address of this machine; name the one address "
                              "clients will use, so that the explorer can tell requests sent to it from others\n"),
    (("--listen", "localhost"), 'Error: --listen takes an IP address (such as 127.0.0.1 or ::1), not "localhost"\n'),
    # TEST-NET-1 is no address of this machine: the warning, then the bind
    # fails without a packet sent.
    (("--listen", "192.0.2.1"), "Warning: the explorer listens on 192.0.2.1, which is not a loopback address: "
                                "anyone who can reach this machine there can use it\n"
                                "Error: cannot listen on 192.0.2.1 port (any): Cannot assign requested address\n"),
]:
    x = Server(args=args)
    rc, err = ended(x)
    equal(f"--serve {' '.join(args)}", (rc, x.banner, err), (1, "", want))

for args, want in [
    ([explain, "--port", "8080"], "--port requires --serve"),
    ([explain, "--serve", "--json"], "--json excludes --serve"),
    ([explain, "--serve", os.path.join(scratch, "nowhere")],
     f"Error: the working directory {os.path.join(scratch, 'nowhere')} does not exist\n"),
]:
    r = subprocess.run(args, capture_output=True, text=True, cwd=scratch)
    check(f"{args[1:]}: refused", r.returncode == 1 and want in r.stderr and r.stdout == "", r.stderr)

# A season whose file cannot be read: tidra's message, no server.
bad = os.path.join(scratch, "bad")
shutil.copytree(os.path.join(examples, "normal-season"), bad)
with open(os.path.join(bad, "TIDRA_Survey.dat"), "w") as f:
    f.write("26\n1500\n")
r = subprocess.run([explain, "--serve", bad], capture_output=True, text=True, timeout=30)
equal("an input that cannot be read", (r.returncode, r.stdout, r.stderr),
      (1, "", "Error: TIDRA_Survey.dat line 2: cannot read input 3 of 12 (Bobs_a[25]): the file ends before it\n"))

shutil.rmtree(scratch, ignore_errors=True)
for f in failures:
    print("FAIL", f)
print(f"explorer server: {len(failures)} failures")
sys.exit(1 if failures else 0)
