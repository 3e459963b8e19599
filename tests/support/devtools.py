"""Headless Chromium driven through the DevTools protocol, for the layout
tests: open a file, run a script in it and read back what the script returns
(the geometry as the browser rendered it), print a page to PDF.

Debian's chromium and python3-websocket, with /usr/bin/python3. The browser
runs on a fresh profile, reaches no network and listens on the loopback
address only; `close()` ends it (and the `with` block does).
"""
import base64
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

import websocket


class Browser:
    def __init__(self, width=1200, height=900):
        self.profile = tempfile.mkdtemp(prefix="tidra-chromium-")
        chromium = shutil.which("chromium") or "/usr/bin/chromium"
        args = [chromium, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--disable-extensions",
                "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                f"--user-data-dir={self.profile}", f"--window-size={width},{height}", "about:blank"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True)
        address, seen, deadline = None, [], time.time() + 60
        while address is None and time.time() < deadline:
            line = self.process.stderr.readline()
            if not line:
                break
            seen.append(line)
            m = re.search(r"DevTools listening on (ws://\S+)", line)
            if m:
                address = m.group(1)
        if address is None:
            self.close()
            raise RuntimeError("chromium gave no DevTools address:\n" + "".join(seen[-20:]))
        self.browser = websocket.create_connection(address, timeout=120, suppress_origin=True)
        self.next_id = 0
        target = self._call(self.browser, "Target.createTarget", {"url": "about:blank"})["targetId"]
        port = re.search(r"ws://[^:/]+:(\d+)/", address).group(1)
        self.page = websocket.create_connection(f"ws://127.0.0.1:{port}/devtools/page/{target}", timeout=120,
                                                suppress_origin=True)
        self._call(self.page, "Page.enable")
        self._call(self.page, "Runtime.enable")

    def _call(self, ws, method, params=None):
        self.next_id += 1
        ws.send(json.dumps({"id": self.next_id, "method": method, "params": params or {}}))
        while True:
            message = json.loads(ws.recv())
            if message.get("id") == self.next_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message.get("result", {})

    def _wait_for(self, event):
        while True:
            message = json.loads(self.page.recv())
            if message.get("method") == event:
                return message

    def open(self, path, media=""):
        """Loads a file and waits for it; `media` "print" lays it out as printed."""
        self._call(self.page, "Emulation.setEmulatedMedia", {"media": media})
        self._call(self.page, "Page.navigate", {"url": "file://" + os.path.abspath(path)})
        self._wait_for("Page.loadEventFired")

    def evaluate(self, script):
        """Runs an expression in the page; returns its value (JSON-able)."""
        r = self._call(self.page, "Runtime.evaluate", {"expression": script, "returnByValue": True,
                                                        "awaitPromise": True})
        if "exceptionDetails" in r:
            raise RuntimeError(f"script failed: {r['exceptionDetails']}")
        return r["result"].get("value")

    def print_pdf(self, out):
        """Prints the page as the browser's print does, with the page's own @page size and margins."""
        r = self._call(self.page, "Page.printToPDF", {"preferCSSPageSize": True, "printBackground": True})
        with open(out, "wb") as f:
            f.write(base64.b64decode(r["data"]))

    def close(self):
        for ws in ("page", "browser"):
            if hasattr(self, ws):
                try:
                    getattr(self, ws).close()
                except Exception:
                    pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


# Reads the boxes of a chart as rendered: every text (with the class and the
# id of the group it belongs to), the plot's clip rectangle, and the marks
# that must lie inside it. Coordinates are the SVG's own user units
# (getBBox, mapped through each element's transform).
SVG_GEOMETRY = r"""
(() => {
  const svg = document.querySelector('svg');
  const m0 = svg.getScreenCTM().inverse();
  const box = (el) => {
    const b = el.getBoundingClientRect();
    const p = (x, y) => { const q = new DOMPoint(x, y).matrixTransform(m0); return [q.x, q.y]; };
    const [l, t] = p(b.left, b.top), [r, bt] = p(b.right, b.bottom);
    return {left: l, top: t, right: r, bottom: bt};
  };
  const group = (el) => {
    for (let g = el.parentElement; g && g !== svg; g = g.parentElement) {
      if (g.id || g.getAttribute('class')) return (g.id || '') + '|' + (g.getAttribute('class') || '');
    }
    return '';
  };
  const texts = [...svg.querySelectorAll('text')].filter(t => t.textContent.trim() !== '')
      .map(t => ({text: t.textContent, group: group(t), cls: t.getAttribute('class') || '', box: box(t)}));
  const clip = svg.querySelector('clipPath rect');
  const plot = clip ? {left: +clip.getAttribute('x'), top: +clip.getAttribute('y'),
                       right: +clip.getAttribute('x') + +clip.getAttribute('width'),
                       bottom: +clip.getAttribute('y') + +clip.getAttribute('height')} : null;
  const marks = [];
  const add = (sel, kind) => svg.querySelectorAll(sel).forEach(el => marks.push({kind, box: box(el)}));
  add('g.series path, g.series circle', 'curve');
  add('[id$="own-limits"] circle', 'own limit');
  add('g.threshold line, g.own-value line', 'vertical line');
  add('g.contour path', 'contour');
  add('g.contour-tag circle', 'contour tag');
  add('[id$="own-point"] circle', 'own point');
  add('[id$="failed-steps"] path', 'failed step');
  const tags = [...svg.querySelectorAll('g.contour-tag')].map(g => {
    const c = g.querySelector('circle');
    return {name: g.getAttribute('data-name'), cx: +c.getAttribute('cx'), cy: +c.getAttribute('cy'),
            r: +c.getAttribute('r')};
  });
  const contours = [...svg.querySelectorAll('g.contour')].map(g => ({
      name: g.getAttribute('data-name'), family: g.getAttribute('data-family'),
      d: g.querySelector('path').getAttribute('d'), colour: g.querySelectorAll('path')[1].getAttribute('stroke'),
      dash: g.querySelectorAll('path')[1].getAttribute('stroke-dasharray') || ''}));
  const legend = svg.querySelector('[id$="legend"] > rect');
  return {width: +svg.getAttribute('width'), height: +svg.getAttribute('height'), texts, plot, marks, tags,
          contours, legend: legend ? box(legend) : null};
})()
"""


def overlap(a, b, slack=0.5):
    """Whether two boxes overlap by more than `slack` in both directions."""
    return (min(a["right"], b["right"]) - max(a["left"], b["left"]) > slack and
            min(a["bottom"], b["bottom"]) - max(a["top"], b["top"]) > slack)


def inside(inner, outer, slack=0.5):
    return (inner["left"] >= outer["left"] - slack and inner["right"] <= outer["right"] + slack and
            inner["top"] >= outer["top"] - slack and inner["bottom"] <= outer["bottom"] + slack)


def path_segments(d):
    """The segments of a path of M and L commands."""
    tokens = d.replace("M", " M ").replace("L", " L ").split()
    segments, last, i = [], None, 0
    while i < len(tokens):
        point = (float(tokens[i + 1]), float(tokens[i + 2]))
        if tokens[i] == "L" and last is not None:
            segments.append((last, point))
        last = point
        i += 3
    return segments


def distance_to_segment(p, s):
    (ax, ay), (bx, by) = s
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0 if length2 == 0 else max(0.0, min(1.0, ((p[0] - ax) * dx + (p[1] - ay) * dy) / length2))
    return ((p[0] - ax - t * dx) ** 2 + (p[1] - ay - t * dy) ** 2) ** 0.5


def pgm_pages(pdf, resolution=40):
    """The pages of a PDF as grey images: a list of (width, height, bytes)."""
    out = tempfile.mkdtemp(prefix="tidra-pages-")
    try:
        subprocess.run(["pdftoppm", "-r", str(resolution), "-gray", pdf, f"{out}/p"], check=True,
                       capture_output=True, timeout=120)
        pages = []
        for name in sorted(os.listdir(out), key=lambda n: int(re.search(r"(\d+)\.pgm$", n).group(1))):
            data = open(f"{out}/{name}", "rb").read()
            m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
            w, h = int(m.group(1)), int(m.group(2))
            pages.append((w, h, data[m.end():m.end() + w * h]))
        return pages
    finally:
        shutil.rmtree(out, ignore_errors=True)


def inked_rows(page, threshold=235):
    """The rows of a grey page that hold anything darker than near-white."""
    w, h, pixels = page
    return [y for y in range(h) if min(pixels[y * w:(y + 1) * w]) < threshold]
