#!/usr/bin/python3
"""The what-if explorer in a real browser: headless Chromium, driven through
the DevTools protocol (Debian's python3-websocket).

The page of tidra-explain --serve on a copy of examples/normal-season is
opened; an input is typed into and a slider moved as a person would, and the
limits the page then shows are checked against the real tidra run on the
same edited season; a field that is not a number is marked at once and
nothing is sent for it; choosing a limit shows its stages; "save as working
directory" downloads an archive whose files tidra reads to the same limits,
and "save as report" a report with them; every request the page made went
to the server itself (the DevTools network events); a screenshot is kept.

usage: explorer_browser_test.py TIDRA TIDRA_EXPLAIN SOURCE_DIR [KEEP_DIR]
"""
import base64
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tarfile
import tempfile
import time

import websocket

tidra, explain, source = sys.argv[1], sys.argv[2], sys.argv[3]
keep = sys.argv[4] if len(sys.argv) > 4 else None
failures = []
scratch = tempfile.mkdtemp(prefix="explorer-browser-")


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")
    return ok


def equal(what, got, want):
    return check(what, got == want, f"got {got!r}, want {want!r}")


def edited_copy(inputs):
    """examples/normal-season with each input's number replaced: the line under
    its comment "# NAME:"."""
    d = tempfile.mkdtemp(dir=scratch)
    for file in ("TIDRA_Constraints.dat", "TIDRA_Survey.dat"):
        with open(os.path.join(source, "examples", "normal-season", file)) as f:
            lines = f.read().split("\n")
        for i, line in enumerate(lines):
            m = re.match(r"# ([A-Za-z_0-9\[\]]+):", line)
            if m and m.group(1) in inputs:
                lines[i + 1] = inputs[m.group(1)]
        with open(os.path.join(d, file), "w") as f:
            f.write("\n".join(lines))
    return d


def tac_out(directory):
    subprocess.run([tidra, "-nohess"], cwd=directory, capture_output=True, check=True)
    with open(os.path.join(directory, "TAC.out")) as f:
        return f.read()


class Browser:
    """One page of headless Chromium, over the DevTools protocol."""

    def __init__(self):
        args = ["/usr/bin/chromium", "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + tempfile.mkdtemp(dir=scratch), "--remote-debugging-port=0",
                "--window-size=1400,2000"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.proc = subprocess.Popen(args + ["about:blank"], stderr=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     text=True)
        url = None
        deadline = time.time() + 60
        while url is None and time.time() < deadline:
            ready, _, _ = select.select([self.proc.stderr], [], [], 1)
            if ready:
                line = self.proc.stderr.readline()
                m = re.search(r"(ws://\S+)", line)
                if m:
                    url = m.group(1)
        self.ws = websocket.create_connection(url, timeout=60, suppress_origin=True)
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self.ws.send(json.dumps(message))
        while True:
            m = json.loads(self.ws.recv())
            if m.get("id") == self.next_id:
                if "error" in m:
                    raise RuntimeError(f"{method}: {m['error']}")
                return m.get("result", {})
            self.events.append(m)

    def page(self, method, params=None):
        return self.call(method, params, self.session)

    def js(self, expression):
        r = self.page("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in r:
            raise RuntimeError(f"{expression}: {r['exceptionDetails']}")
        return r["result"].get("value")

    def wait_for(self, expression, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            # Guarded, so that a page still loading (no body yet) is "not yet".
            value = self.js(f"(() => {{ try {{ return {expression}; }} catch (e) {{ return null; }} }})()")
            if value:
                return value
            time.sleep(0.05)
        return None

    def pump(self, seconds):
        """Takes the events that come in the next `seconds`."""
        self.ws.settimeout(0.1)
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                self.events.append(json.loads(self.ws.recv()))
            except websocket.WebSocketTimeoutException:
                pass
        self.ws.settimeout(60)

    def close(self):
        try:
            self.call("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


season = os.path.join(scratch, "normal-season")
shutil.copytree(os.path.join(source, "examples", "normal-season"), season)
server = subprocess.Popen([explain, "--serve", season], cwd=scratch, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True)
ready, _, _ = select.select([server.stdout], [], [], 20)
address = re.search(r"(http://\S+/)", server.stdout.readline() if ready else "").group(1)
downloads = os.path.join(scratch, "downloads")
os.mkdir(downloads)

b = Browser()
try:
    b.page("Network.enable")
    b.page("Page.enable")
    b.call("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads, "eventsEnabled": True})
    b.page("Emulation.setDeviceMetricsOverride", {"width": 1400, "height": 2000, "deviceScaleFactor": 1,
                                                  "mobile": False})
    b.page("Page.navigate", {"url": address})
    shown = ("Array.from(document.querySelectorAll('#limits tbody tr')).map(r => "
             "r.querySelector('.label').textContent + ': ' + r.querySelector('td.value').textContent + '\\n')"
             ".join('')")
    check("the page evaluates the season", b.wait_for("document.body.dataset.state === 'ready'"))
    equal("the season's limits, as tidra gives them", b.js(shown), tac_out(edited_copy({})))

    def type_into(name, text):
        b.js(f"(() => {{ const f = document.getElementById('in-{name}'); f.focus(); f.select(); }})()")
        b.page("Input.insertText", {"text": text})

    def settled(inputs):
        want = json.dumps(inputs, separators=(",", ":"))
        return b.wait_for(f"document.body.dataset.state === 'ready' && document.body.dataset.evaluated === {want!r}")

    # Typing an input: the limits follow, as tidra computes them.
    type_into("Bobs_a", "1890")
    check("the page evaluates the edit", settled({"Bobs_a": "1890"}))
    equal("the limits after typing Bobs_a 1890", b.js(shown), tac_out(edited_copy({"Bobs_a": "1890"})))
    equal("the edited field says where the season's value stands",
          b.js("document.getElementById('in-Bobs_a').closest('.field').querySelector('.edit-note').textContent"),
          "edited; TIDRA_Survey.dat:7 holds 2100 (difference -210)")
    equal("a field not edited says nothing of it",
          b.js("document.getElementById('in-Bobs_s').closest('.field').querySelector('.edit-note').textContent"), "")
    equal("the season's own beside them",
          b.js("Array.from(document.querySelectorAll('#limits td.own')).map(c => c.textContent).join(' ')"),
          " ".join(l.split(": ")[1] for l in tac_out(edited_copy({})).splitlines()))

    # Moving a slider: the field takes its value, and the limits follow.
    b.js("(() => { const s = document.querySelector('input[type=range][data-for=NRecobs_a]');"
         " s.value = String(Number(s.min) + (Number(s.max) - Number(s.min)) * 0.3);"
         " s.dispatchEvent(new Event('input', {bubbles: true})); })()")
    moved = b.js("document.getElementById('in-NRecobs_a').value")
    check("the slider sets its field", moved not in ("", "320"), moved)
    check("the page evaluates the slider's value", settled({"Bobs_a": "1890", "NRecobs_a": moved}))
    equal("the limits after the slider", b.js(shown), tac_out(edited_copy({"Bobs_a": "1890", "NRecobs_a": moved})))

    # A field that is not a number: marked at once, nothing sent.
    def evaluations():
        return sum(1 for e in b.events if e.get("method") == "Network.requestWillBeSent"
                   and e["params"]["request"]["url"].endswith("/api/evaluate"))
    b.pump(0.3)
    sent = evaluations()
    type_into("beta", "0.1x")
    equal("the field is marked at once", b.js("document.getElementById('in-beta').classList.contains('invalid')"),
          True)
    equal("the page says why", b.js("document.getElementById('status').textContent"),
          "beta is not a number: nothing is evaluated until every field holds one.")
    b.pump(0.5)
    equal("nothing was sent for it", evaluations(), sent)
    type_into("beta", "0.1")
    # The page sends the inputs in its order: the survey's, then the constraints'.
    edits = {"Bobs_a": "1890", "NRecobs_a": moved, "beta": "0.1"}
    check("a number again is evaluated", settled(edits))
    equal("the limits with beta", b.js(shown), tac_out(edited_copy(edits)))

    # Choosing a limit shows its stages, the deciding one marked.
    b.js("document.querySelector('#limits tr[data-name=TAC_s]').click()")
    check("the stages of the sardine TAC", b.wait_for(
        "document.body.dataset.state === 'ready' && !!document.querySelector('#stages div.limit#TAC_s tr.decided')"))
    check("the chart is drawn", b.js("!!document.querySelector('#chart svg title')"))

    # Save as working directory: tidra reads the archive's files to the same limits.
    def download(button, suffix):
        before = set(os.listdir(downloads))
        b.js(f"document.getElementById('{button}').click()")
        deadline = time.time() + 30
        while time.time() < deadline:
            done = [f for f in set(os.listdir(downloads)) - before if f.endswith(suffix)]
            if done:
                b.pump(0.3)
                return os.path.join(downloads, done[0])
            b.pump(0.1)
        return None

    archive = download("save-directory", ".tar")
    if check("the working directory is downloaded", archive is not None):
        equal("its name", os.path.basename(archive), "normal-season-edited.tar")
        out = tempfile.mkdtemp(dir=scratch)
        with tarfile.open(archive) as t:
            t.extractall(out)
        saved = os.path.join(out, "normal-season-edited")
        equal("tidra on the saved working directory gives the limits shown", tac_out(saved), b.js(shown))
        with open(os.path.join(saved, "TIDRA_Survey.dat")) as f:
            equal("the comment line names the changes", f.read().split("\n")[1],
                  f"# Changed from the season's files: beta from 0.12 (TIDRA_Constraints.dat:29) to 0.1 (-0.02), "
                  f"Bobs_a from 2100 (TIDRA_Survey.dat:7) to 1890 (-210), NRecobs_a from 320 (TIDRA_Survey.dat:9) "
                  f"to {moved} (" + b.js("document.getElementById('in-NRecobs_a').closest('.field')"
                                         ".querySelector('.edit-note').textContent").split("difference ")[1])
    report = download("save-report", ".html")
    if check("the report is downloaded", report is not None):
        with open(report) as f:
            html = f.read()
        rows = re.findall(r'<tr class="limit-line"[^>]*><td class="label">([^<]*)</td><td class="value">([^<]*)</td>',
                          html)
        equal("the report's limits are those shown", "".join(f"{a}: {c}\n" for a, c in rows), b.js(shown))

    # The screenshot, for a look.
    def screenshot(name):
        shot = base64.b64decode(b.page("Page.captureScreenshot", {"format": "png"})["data"])
        check(f"a screenshot {name}", shot.startswith(b"\x89PNG"))
        if keep:
            os.makedirs(keep, exist_ok=True)
            with open(os.path.join(keep, name), "wb") as f:
                f.write(shot)
    screenshot("explorer.png")

    # A data file changed on disk: the page says so at the next evaluation.
    equal("no file changed: nothing said", b.js("document.getElementById('files-changed').hidden"), True)
    with open(os.path.join(season, "TIDRA_Constraints.dat"), "a") as f:
        f.write("# changed\n")
    type_into("beta", "0.11")
    check("the page evaluates after the file changed", settled({**edits, "beta": "0.11"}))
    equal("the page says the file changed", b.js(
        "(() => { const l = document.getElementById('files-changed'); return l.hidden ? '' : l.textContent; })()"),
        "TIDRA_Constraints.dat has changed on disk since the explorer read it; the page shows the season as it was "
        "read: start tidra-explain --serve again to explore the file as it is now")
    type_into("beta", "0.1")
    check("and again as before", settled(edits))

    # A refusal, and a season that cannot be evaluated: the limits shown
    # before are struck through with the reason, the stages and the chart of
    # before are gone.
    def stale_state():
        return b.js("""(() => {
          const table = document.getElementById('limits');
          const cell = table.querySelector('tbody td.value');
          return {stale: table.classList.contains('stale'),
                  struck: cell ? getComputedStyle(cell).textDecorationLine : '',
                  reason: document.getElementById('stale-reason').textContent,
                  stageTables: document.querySelectorAll('#stages table').length,
                  stages: document.getElementById('stages').textContent,
                  charts: document.querySelectorAll('#chart svg').length,
                  notes: Array.from(document.querySelectorAll('.edit-note')).map(n => n.textContent).join(''),
                  chart: document.getElementById('chart').textContent}; })()""")
    refused = "Error: Bobs_a: the number \"1e999\" lies outside the range of a double"
    type_into("Bobs_a", "1e999")
    check("a refusal is shown", b.wait_for("document.body.dataset.state === 'refused'"))
    equal("after a refusal, nothing of before stands as if it held", stale_state(),
          {"stale": True, "struck": "line-through",
           "reason": "Struck through: not the limits of the inputs as they stand. " + refused,
           "stageTables": 0, "stages": "No stages: " + refused, "charts": 0, "chart": "No chart: " + refused,
           "notes": ""})
    screenshot("explorer-refused.png")
    type_into("Bobs_a", "1890")
    check("a number again is evaluated after the refusal", settled(edits))
    equal("and the limits stand again", stale_state()["stale"], False)
    type_into("Bavg_a", "0")
    check("a season that cannot be evaluated", b.wait_for("document.body.dataset.state === 'failed'"))
    state = stale_state()
    equal("it strikes the limits through and takes the stages away, with the reason",
          (state["stale"], state["struck"], state["stageTables"]), (True, "line-through", 0))
    check("the reason is tidra's", "divides by Bavg_a, which is 0" in state["reason"]
          and state["stages"].startswith("No stages: The season as edited cannot be evaluated: "), state)
    screenshot("explorer-failed.png")

    # Every request went to the server itself; nothing came from elsewhere.
    b.pump(0.3)
    urls = [e["params"]["request"]["url"] for e in b.events if e.get("method") == "Network.requestWillBeSent"]
    outside = [u for u in urls if not (u.startswith(address) or u.startswith("blob:" + address.rstrip("/"))
                                       or u.startswith("data:"))]
    check("the page fetched from the server", len(urls) > 5, urls)
    equal("nothing fetched from elsewhere", outside, [])
    failed = [e["params"] for e in b.events if e.get("method") == "Network.loadingFailed"
              and not e["params"].get("canceled")]
    equal("no request failed", failed, [])
finally:
    b.close()
    server.terminate()
    server.wait(timeout=30)

equal("the server ended with status 0", server.returncode, 0)
shutil.rmtree(scratch, ignore_errors=True)
for f in failures:
    print("FAIL", f)
print(f"explorer in a browser: {len(failures)} failures")
sys.exit(1 if failures else 0)
