#!/usr/bin/env python3
"""A stand-in for `dashvane-cli serve` that speaks its API with made-up
ticks, to work on the page without a server or an ECU:

    mock_api.py PAGE_DIR UPLOT_DIST PORT TOKEN

Serves / and /page/ from PAGE_DIR (and /page/uplot/ from UPLOT_DIST), and
under /api/v1/ the state, events, history, tests, logs and commands, with
the server's security headers. No PNG: the dashboard stays black."""

import json
import math
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

PAGE, UPLOT, PORT, TOKEN = Path(sys.argv[1]), Path(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
NAMES = ["revs", "water temp", "air temp", "throttle", "injector period", "injector timing",
         "advance", "volts", "pressure", "VAE"]
TESTS = [{"name": "fuel-pump", "confirmation": "Ensure engine is stopped before continuing...\n"
          "This will test the fuel pump for thirty seconds.\nAre you sure you want to do this?", "seconds": 30},
         {"name": "spark-coil", "confirmation": "Ensure engine is stopped before continuing...\n"
          "This will test the spark coil for five seconds.\nAre you sure you want to do this?", "seconds": 5}]
TYPES = {".html": "text/html; charset=utf-8", ".css": "text/css; charset=utf-8",
         ".js": "text/javascript; charset=utf-8"}

lock = threading.Condition()
start = time.monotonic()
ticks = []
running = {"name": None, "until": 0.0}
logging = {"on": None}


def make_tick(n):
    t = n * 0.5
    values = {name: 0.0 for name in NAMES}
    values.update({"revs": 850 + 400 * math.sin(t / 5), "water temp": 80.0, "air temp": 25.0, "volts": 13.9,
                   "throttle": 4 + 2 * math.sin(t), "pressure": 380.0, "VAE": 30.0})
    lamps = [None] * 12
    if 20 <= n % 60 < 40:
        lamps[0] = "VAE open or closed"
    return {"source": "live", "tick": n, "time_ms": n * 500, "engine": "16v-na", "engine_title": "16V NA",
            "status": "answering 15 of 15", "values": values, "errors": [1 if lamps[0] else 0, 0, 0],
            "lamps": lamps, "dashboard": n, "running": running["name"],
            "logging": logging["on"]}


def ticker():
    n = 0
    while True:
        with lock:
            if running["name"] and time.monotonic() > running["until"]:
                running["name"] = None
            if logging["on"]:
                logging["on"]["rows"] += 1
            ticks.append(make_tick(n))
            del ticks[:-1200]
            lock.notify_all()
        n += 1
        time.sleep(0.5)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send(self, status, body, ctype="application/json"):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Cache-Control", "no-store")
        self.send_header("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'")
        self.end_headers()
        self.wfile.write(data)

    def authorised(self):
        if self.headers.get("Authorization") == "Bearer " + TOKEN:
            return True
        self.send(401, {"error": "no token or a wrong one"})
        return False

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/" or path.startswith("/page/"):
            rel = "index.html" if path == "/" else path[len("/page/"):]
            base, rel = (UPLOT, rel[len("uplot/"):]) if rel.startswith("uplot/") else (PAGE, rel)
            f = base / rel
            if ".." in rel or not f.is_file():
                return self.send(404, {"error": "no such page file"})
            return self.send(200, f.read_bytes(), TYPES.get(f.suffix, "application/octet-stream"))
        if not self.authorised():
            return
        if path == "/api/v1/state":
            with lock:
                return self.send(200, dict(ticks[-1], port="/dev/pts/9", units={}, identification=None))
        if path == "/api/v1/history":
            with lock:
                return self.send(200, {"ticks": list(ticks)})
        if path == "/api/v1/tests":
            return self.send(200, {"tests": TESTS})
        if path == "/api/v1/logs":
            return self.send(200, {"logs": []})
        if path == "/api/v1/dashboard.png":
            return self.send(404, {"error": "no picture in the mock"})
        if path == "/api/v1/events":
            self.send_response(200)
            self.send_header("Content-Type", "text/event-stream")
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            seen = -1
            try:
                while True:
                    with lock:
                        lock.wait_for(lambda: ticks and ticks[-1]["tick"] != seen, timeout=5)
                        tick = ticks[-1]
                    seen = tick["tick"]
                    self.wfile.write(b"event: tick\ndata: " + json.dumps(tick).encode() + b"\n\n")
                    self.wfile.flush()
            except OSError:
                return
        self.send(404, {"error": "no such path"})

    def do_POST(self):
        if not self.authorised():
            return
        body = json.loads(self.rfile.read(int(self.headers.get("Content-Length", 0))) or b"{}")
        path = self.path
        with lock:
            if running["name"]:
                return self.send(409, {"error": running["name"] + " is running", "running": running["name"]})
            if path.startswith("/api/v1/tests/"):
                name = path[len("/api/v1/tests/"):]
                test = next((t for t in TESTS if t["name"] == name), None)
                if not test or body.get("confirm") is not True:
                    return self.send(400, {"error": "no such test or not confirmed"})
                running["name"] = "tests/" + name
                running["until"] = time.monotonic() + test["seconds"]
                return self.send(200, {"running": running["name"], "seconds": test["seconds"]})
            if path == "/api/v1/faults":
                return self.send(200, {"errors": [1, 0, 0], "answered": True, "faults": ["VAE open or closed"]})
            if path == "/api/v1/log":
                logging["on"] = {"name": "dashvane-mock.csv", "rows": 0, "lost": 0} if body.get("on") else None
                return self.send(200, {"logging": logging["on"]})
        self.send(404, {"error": "no such path"})


threading.Thread(target=ticker, daemon=True).start()
with lock:
    lock.wait_for(lambda: ticks)
ThreadingHTTPServer(("127.0.0.1", PORT), Handler).serve_forever()
