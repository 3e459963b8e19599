#!/usr/bin/env python3
"""tidra-explain --serve, the what-if explorer, against clients that hold it.

Real sockets on the loopback address, to the real server. Slow clients (idle
connections and ones trickling a request a byte at a time) do not keep the
others waiting, and a trickler is cut off at the request's deadline, not kept
alive by each byte; a header too large, one of too many fields and a chunked
body too large are refused before they are read whole, the server's memory
not growing by them; connections beyond the most taken are refused at once;
SIGINT and SIGTERM end it at once with connections open; every spelling of
every address is refused for --listen, and an IPv4-mapped loopback address
is loopback. Every loop of requests is bounded in count and in time. The
timings measured are printed; the bounds checked are many times the figures
the server promises, so that a loaded machine does not fail them.

usage: explorer_limits_test.py TIDRA_EXPLAIN SOURCE_DIR
"""
import concurrent.futures
import http.client
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

explain, source = sys.argv[1:3]
examples = os.path.join(source, "examples")
failures = []
scratch = tempfile.mkdtemp(prefix="explorer-limits-")

# What the server promises (docs/running.md).
REQUEST_DEADLINE = 3  # s from a request's first byte to its last
IDLE = 5              # s a connection may sit without a request
MAX_CONNECTIONS = 256


def check(what, ok, detail=""):
    if not ok:
        failures.append(f"{what}: {detail}")
    return ok


def equal(what, got, want):
    return check(what, got == want, f"got {got!r}, want {want!r}")


class Server:
    def __init__(self, args=()):
        self.top = tempfile.mkdtemp(dir=scratch)
        self.season = os.path.join(self.top, "normal-season")
        shutil.copytree(os.path.join(examples, "normal-season"), self.season)
        self.proc = subprocess.Popen([explain, "--serve", self.season, *args], cwd=self.top,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        ready, _, _ = select.select([self.proc.stdout], [], [], 20)
        self.banner = self.proc.stdout.readline() if ready else ""
        m = re.search(r"http://([^/]+)/", self.banner)
        self.host = m.group(1) if m else ""
        self.port = int(self.host.rpartition(":")[2] or 0)

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=30)

    def get(self, path="/", host=None):
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        c.request("GET", path, headers={"Host": host or self.host})
        r = c.getresponse()
        data = r.read()
        c.close()
        return r.status, data

    def memory_kib(self, field):
        """VmRSS (resident now) or VmHWM (the most resident so far)."""
        with open(f"/proc/{self.proc.pid}/status") as f:
            return int(re.search(field + r":\s+(\d+) kB", f.read()).group(1))

    def stop(self, sig=signal.SIGTERM):
        """Its status, error stream and the seconds it took to end."""
        start = time.monotonic()
        self.proc.send_signal(sig)
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        took = time.monotonic() - start
        return self.proc.returncode, self.proc.stderr.read(), took


def read_all(sock, limit=30):
    """What the server sends until it closes (or `limit` seconds pass)."""
    sock.settimeout(limit)
    data = b""
    try:
        while piece := sock.recv(65536):
            data += piece
    except (socket.timeout, ConnectionResetError):
        pass
    return data


def flood(sock, head, piece, total):
    """Sends head, then piece after piece up to `total` bytes, until the
    server answers (or stops taking them): the answer and the bytes sent."""
    sock.setblocking(False)
    sent = 0
    out = head
    reply = b""
    deadline = time.monotonic() + 60
    while sent < total and time.monotonic() < deadline:
        readable, writable, _ = select.select([sock], [sock], [], 1)
        if readable:
            try:
                reply = sock.recv(65536)
            except ConnectionResetError:
                pass
            break
        if writable:
            try:
                n = sock.send(out)
            except (BrokenPipeError, ConnectionResetError):
                break
            sent += n
            out = out[n:] or piece
    sock.setblocking(True)
    return reply + read_all(sock, 10), sent


# ---- slow clients do not hold the others ------------------------------------
s = Server()
request_head = f"POST /api/evaluate HTTP/1.1\r\nHost: {s.host}\r\nContent-Type: application/json\r\n".encode()

idle = [s.connect() for _ in range(32)]
idle_opened = time.monotonic()


def trickle(_):
    """A request a byte every 0.5 s, for at most 15 s: when the server cut it
    off, counted from the first byte, and what it answered."""
    c = s.connect()
    c.setblocking(False)
    first = time.monotonic()
    reply = b""
    for i in range(30):
        try:
            c.send(request_head[i:i + 1])
        except (BrokenPipeError, ConnectionResetError):
            break
        readable, _, _ = select.select([c], [], [], 0.5)
        if readable:
            c.setblocking(True)
            reply = read_all(c, 10)
            break
    took = time.monotonic() - first
    c.close()
    return took, reply


latencies = []


def normal(i):
    for _ in range(5):
        start = time.monotonic()
        status, _ = s.get()
        latencies.append(time.monotonic() - start)
        if status != 200:
            return status
    return 200


with concurrent.futures.ThreadPoolExecutor(48) as pool:
    tricklers = [pool.submit(trickle, i) for i in range(32)]
    time.sleep(0.5)  # the slow ones first, each holding its connection
    normals = list(pool.map(normal, range(16)))
    trickled = [t.result() for t in tricklers]
equal("the normal clients are answered", normals, [200] * 16)
latencies.sort()
p99 = latencies[int(0.99 * (len(latencies) - 1))]
print(f"normal requests beside 64 slow clients: {len(latencies)}, median {latencies[len(latencies) // 2] * 1e3:.1f} ms,"
      f" p99 {p99 * 1e3:.1f} ms, slowest {latencies[-1] * 1e3:.1f} ms")
# Held behind the slow clients, a request would wait for their deadline (3 s)
# at the least.
check("no normal request is held behind the slow clients", latencies[-1] < 1.0, f"slowest {latencies[-1]:.2f} s")

cut = sorted(t for t, _ in trickled)
print(f"tricklers cut off after {cut[0]:.2f} to {cut[-1]:.2f} s")
check("each trickler is refused at the request's deadline, the bytes it sends notwithstanding",
      all(reply.startswith(b"HTTP/1.1 400") and b"did not arrive whole within 3 s" in reply for _, reply in trickled)
      and REQUEST_DEADLINE - 0.5 <= cut[0] and cut[-1] < REQUEST_DEADLINE + 5,
      f"cut after {cut}; {trickled[0][1][:200]!r}")

closed = []
for c in idle:
    check("an idle connection is let go", read_all(c, 30) == b"")
    closed.append(time.monotonic() - idle_opened)
    c.close()
print(f"idle connections let go after {max(closed):.2f} s")
check("idle connections are let go at the idle limit", max(closed) < IDLE + 5, f"{max(closed):.2f} s")
equal("the server answers after them", s.get()[0], 200)

# ---- a header and a body are bounded before they are read whole -------------
rss_before = s.memory_kib("VmRSS")
for what, head, piece, want in [
    ("a header of 100 MB", f"GET / HTTP/1.1\r\nHost: {s.host}\r\n".encode(), b"X-Pad: " + b"a" * 65000 + b"\r\n",
     b"Error: the request's header is larger than 16384 bytes, the most taken"),
    ("a chunked body of 100 MB", request_head + b"Transfer-Encoding: chunked\r\n\r\n",
     b"10000\r\n" + b" " * 0x10000 + b"\r\n", b"Error: the request is larger than 65536 bytes, the most taken"),
]:
    reply, sent = flood(s.connect(), head, piece, 100 * 1024 * 1024)
    print(f"{what}: {sent} bytes sent before the answer")
    status = b"HTTP/1.1 431" if b"header" in what.encode() else b"HTTP/1.1 413"
    check(f"{what}: refused before it is sent whole", reply.startswith(status) and want in reply
          and sent < 100 * 1024 * 1024, f"{sent} bytes sent; {reply[:300]!r}")
rss_after = s.memory_kib("VmHWM")
print(f"server RSS {rss_before} kB before the floods, at most {rss_after} kB since")
check("the server's memory does not grow by what it refused", rss_after - rss_before < 30 * 1024,
      f"{rss_before} -> {rss_after} kB")

for what, head, status, want in [
    ("a header of 101 fields", f"GET / HTTP/1.1\r\nHost: {s.host}\r\n".encode() +
     b"".join(b"X-F%d: 1\r\n" % i for i in range(101)) + b"\r\n",
     b"431", b"Error: the request has more than 100 header fields, the most taken"),
    ("a field of 20,000 bytes", f"GET / HTTP/1.1\r\nHost: {s.host}\r\nX-Pad: {'a' * 20000}\r\n\r\n".encode(),
     b"431", b"Error: the request's header is larger than 16384 bytes, the most taken"),
    ("an address of 20,000 bytes", f"GET /{'a' * 20000} HTTP/1.1\r\nHost: {s.host}\r\n\r\n".encode(),
     b"414", b"Error: the address is too long"),
]:
    c = s.connect()
    c.sendall(head)
    reply = read_all(c)
    check(f"{what}: refused", reply.startswith(b"HTTP/1.1 " + status) and want in reply, reply[:300])
    c.close()
c = s.connect()
c.sendall(f"GET / HTTP/1.1\r\nHost: {s.host}\r\n".encode() + b"".join(b"X-F%d: 1\r\n" % i for i in range(99)) + b"\r\n")
check("a header of 100 fields is taken", c.recv(100).startswith(b"HTTP/1.1 200"))
c.close()

# Refusals that close the connection say so once.
for what, head in [
    ("403", "GET / HTTP/1.1\r\nHost: rebound.example\r\nConnection: close\r\n\r\n"),
    ("415", f"POST /api/evaluate HTTP/1.1\r\nHost: {s.host}\r\nContent-Type: text/plain\r\nConnection: close\r\n"
            "Content-Length: 2\r\n\r\n{}"),
]:
    c = s.connect()
    c.sendall(head.encode())
    header = read_all(c).split(b"\r\n\r\n")[0].decode().split("\r\n")
    equal(f"the {what}'s Connection fields", [f for f in header if f.lower().startswith("connection:")],
          ["Connection: close"])
    c.close()

# ---- connections beyond the most taken are refused at once -------------------
held = [s.connect() for _ in range(MAX_CONNECTIONS)]
extra = s.connect()
start = time.monotonic()
reply = read_all(extra, 10)
check("one more is refused at once",
      reply.startswith(b"HTTP/1.1 503") and b"Error: the explorer holds 256 connections, the most it takes; "
      b"try again when one has closed" in reply and time.monotonic() - start < 5, reply[:300])
extra.close()
for c in held:
    c.close()
time.sleep(0.5)
equal("once they close, it answers again", s.get()[0], 200)

ss = shutil.which("ss")
if ss:
    listing = subprocess.run([ss, "-Hltn", f"sport = :{s.port}"], capture_output=True, text=True).stdout.split()
    check("the listening backlog is at least 128", len(listing) > 2 and int(listing[2]) >= 128, listing)
else:
    print("ss is not installed: the backlog is not checked")

# ---- SIGINT and SIGTERM end it at once, connections open ---------------------
for sig, name in [(signal.SIGINT, "SIGINT"), (signal.SIGTERM, "SIGTERM")]:
    if sig == signal.SIGTERM:
        s = Server()
    open_now = [s.connect() for _ in range(8)]
    kept = s.connect()
    kept.sendall(f"GET / HTTP/1.1\r\nHost: {s.host}\r\n\r\n".encode())
    kept.recv(100)
    trickler = s.connect()
    trickler.sendall(request_head[:10])
    time.sleep(0.2)
    rc, err, took = s.stop(sig)
    print(f"{name} with 10 connections open: ended after {took * 1e3:.0f} ms")
    equal(f"{name} with connections open: status and message", (rc, err), (0, f"tidra-explain: stopped ({name})\n"))
    check(f"{name} with connections open ends at once", took < 2, f"{took:.2f} s")
    for c in open_now + [kept, trickler]:
        c.close()

# ---- the address: no spelling of every address; IPv4-mapped loopback --------
for address in ["0.0.0.0", "0", "0.0", "::", "0::0", "::0", "0:0:0:0:0:0:0:0", "::ffff:0.0.0.0", "::ffff:0:0"]:
    x = Server(args=("--listen", address))
    try:
        x.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        x.stop()
    equal(f"--listen {address}", (x.proc.returncode, x.banner, x.proc.stderr.read()),
          (1, "", f"Error: --listen {address} is every address of this machine; name the one address clients will "
                  "use, so that the explorer can tell requests sent to it from others\n"))

s = Server(args=("--listen", "::ffff:127.0.0.1"))
equal("--listen ::ffff:127.0.0.1", s.banner.split(" at ")[-1], f"http://[::ffff:127.0.0.1]:{s.port}/ (Ctrl-C stops it)\n")
equal("it answers at its address", s.get(host=f"[::ffff:127.0.0.1]:{s.port}")[0], 200)
equal("and at its address as the browser writes it", s.get(host=f"[::ffff:7f00:1]:{s.port}")[0], 200)
equal("and at localhost", s.get(host=f"localhost:{s.port}")[0], 200)
equal("not at another", s.get(host=f"[::ffff:127.0.0.2]:{s.port}")[0], 403)
rc, err, _ = s.stop()
equal("an IPv4-mapped loopback address is loopback: no warning", (rc, err), (0, "tidra-explain: stopped (SIGTERM)\n"))

shutil.rmtree(scratch, ignore_errors=True)
for f in failures:
    print("FAIL", f)
print(f"explorer limits: {len(failures)} failures")
sys.exit(1 if failures else 0)
