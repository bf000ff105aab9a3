#!/usr/bin/env python3
"""The workshop's API against the simulator, as a page or a script uses it.

    api_test.py CLI ECUSIM WORK [PORT_NAME SIM_LINK OTHER_NAME OTHER_LINK BROKEN_NAME]

CLI is dashvane-cli (or the Wine wrapper of dashvane-cli.exe); with
PORT_NAME (COM1) and SIM_LINK the simulator's pty is put behind that link
and the program is told PORT_NAME, as Wine maps it. OTHER_NAME (COM3) is
mapped to OTHER_LINK for a second simulator, and BROKEN_NAME (COM2) is
listed but cannot be opened. Natively the program lists the simulators'
links through DASHVANE_TEST_PORTS. Prints "ok: ..." per case and
"FAIL: ..." per failure; exits 1 on any failure.
"""
import contextlib
import csv
import http.client
import io
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

CLI, ECUSIM, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
PORT_NAME = sys.argv[4] if len(sys.argv) > 4 else None
SIM_LINK = sys.argv[5] if len(sys.argv) > 5 else None
WINE_PORTS = sys.argv[6:9] if len(sys.argv) > 8 else None
failures = 0


def check(what, condition, detail=""):
    global failures
    if condition:
        print("ok: " + what)
    else:
        failures += 1
        print("FAIL: %s %s" % (what, detail), file=sys.stderr)


def logged_rows(serve, name):
    """The rows of the kept log NAME as the last tick told them (0 before a
    tick of that log: the state's tick may still be the one before)."""
    logging = serve.json("GET", "state")[1].get("logging") or {}
    return logging.get("rows", 0) if logging.get("name") == name else 0


def wait_for(predicate, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


class Sim:
    def __init__(self, name, *args, link_path=None):
        self.out = open(os.path.join(WORK, name + ".sim.out"), "w+")
        link_path = link_path or SIM_LINK
        link = ["--link", link_path] if link_path else []
        self.process = subprocess.Popen([ECUSIM, *args, *link], stdout=self.out, stderr=subprocess.STDOUT)
        if not wait_for(lambda: self.ready() is not None, 10):
            raise RuntimeError("the simulator is not ready")
        self.port = PORT_NAME or self.ready()

    def ready(self):
        self.out.seek(0)
        for line in self.out:
            if line.startswith("ready "):
                return line.split()[1]
        return None

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


class Serve:
    """dashvane-cli serve in a directory of its own, its URL from --token-file."""

    def __init__(self, name, sim, *args, serve_args=(), env=None):
        """`sim` None: no --port, the program opens the first port it lists."""
        self.dir = os.path.join(WORK, name)
        os.makedirs(self.dir, exist_ok=True)
        self.err = open(os.path.join(self.dir, "serve.err"), "w+")
        self.outfile = open(os.path.join(self.dir, "serve.out"), "w+")
        port = ["--port", sim.port] if sim else []
        self.process = subprocess.Popen([CLI, *port, *args, "serve", "--token-file", "url.txt", *serve_args],
                                        cwd=self.dir, stdout=self.outfile, stderr=self.err,
                                        env=dict(os.environ, **(env or {})))
        url_file = os.path.join(self.dir, "url.txt")
        if not wait_for(lambda: os.path.exists(url_file) and open(url_file).read().endswith("\n"), 30):
            self.err.seek(0)
            raise RuntimeError("serve did not start: " + self.err.read())
        self.url = open(url_file).read().strip()
        self.mode = os.stat(url_file).st_mode & 0o777
        hostport = self.url.split("//")[1].split("/")[0]
        self.host, port = hostport.split(":")
        self.port = int(port)
        self.token = self.url.split("token=")[1]
        self.hostport = hostport

    def request(self, method, path, body=None, headers=None, token=True, content_type="application/json"):
        h = {"Host": self.hostport}
        if token:
            h["Authorization"] = "Bearer " + self.token
        if body is not None:
            h["Content-Type"] = content_type
        h.update(headers or {})
        connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
        data = body if isinstance(body, (bytes, str)) or body is None else json.dumps(body)
        connection.request(method, path, body=data, headers=h)
        response = connection.getresponse()
        payload = response.read()
        connection.close()
        return response, payload

    def get(self, path, **kw):
        return self.request("GET", "/api/v1/" + path, **kw)

    def post(self, path, body, **kw):
        return self.request("POST", "/api/v1/" + path, body, **kw)

    def json(self, method, path, body=None):
        response, payload = self.request(method, "/api/v1/" + path, body)
        return response.status, json.loads(payload) if payload else None

    def events(self, count):
        """The next `count` tick events."""
        connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
        connection.request("GET", "/api/v1/events",
                           headers={"Host": self.hostport, "Authorization": "Bearer " + self.token})
        response = connection.getresponse()
        ticks = []
        while len(ticks) < count:
            line = response.fp.readline()
            if not line:
                break
            if line.startswith(b"data: "):
                ticks.append(json.loads(line[6:]))
        connection.close()
        return response, ticks

    def stop(self):
        """Ctrl-C: the normal end."""
        self.process.send_signal(signal.SIGINT)
        try:
            return self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None

    def stderr(self):
        self.err.seek(0)
        return self.err.read()


@contextlib.contextmanager
def served(name, sim_args, *cli_args):
    """A simulator and serve on it, both ended after the case."""
    sim = Sim(name, *sim_args)
    try:
        serve = Serve(name, sim, *cli_args)
        try:
            yield serve
        finally:
            code = serve.stop()
            check(name + ": serve ends on Ctrl-C with exit 0", code == 0, (code, serve.stderr()[-2000:]))
    finally:
        sim.stop()


def log_rows(text):
    rows = list(csv.reader(io.StringIO(text), skipinitialspace=True))
    return rows[0], rows[1:]


SECURITY = {"cache-control": "no-store", "referrer-policy": "no-referrer", "x-content-type-options": "nosniff",
            "content-security-policy": "default-src 'self'; frame-ancestors 'none'"}


def has_security_headers(response):
    headers = {k.lower(): v for k, v in response.getheaders()}
    return all(headers.get(k) == v for k, v in SECURITY.items()) and \
        not any(k.startswith("access-control-") for k in headers)


def case_drive_and_log():
    """The state, the events and a log of the drive agree with each other."""
    with served("drive", ["--engine", "16v", "--scenario", "drive"], "--engine", "16v-na") as serve:
        check("the token file is the owner's alone", serve.mode == 0o600 or os.name == "nt" or PORT_NAME,
              oct(serve.mode))
        check("the URL names loopback and a token of 128 bits",
              serve.host == "127.0.0.1" and len(serve.token) == 32 and all(c in "0123456789abcdef" for c in serve.token))
        response, page = serve.request("GET", "/", token=False)
        check("the page loads without the token", response.status == 200 and b"<html" in page.lower(),
              response.status)
        check("the page's answer carries the security headers", has_security_headers(response))
        wait_for(lambda: serve.json("GET", "state")[1].get("values", {}).get("revs", 0) > 0, 10)
        status, state = serve.json("GET", "state")
        check("state names the engine, values by the log's names, lamps and error bytes",
              status == 200 and state["engine"] == "16v-na" and state["values"]["revs"] > 0 and
              len(state["lamps"]) == 12 and state["errors"] == [0, 0, 0] and state["source"] == "live" and
              state["running"] is None and "water temp" in state["values"] and state["status"] == "answering 15 of 15", state)
        response, png = serve.get("dashboard.png")
        check("dashboard.png is a PNG", response.status == 200 and png[:8] == b"\x89PNG\r\n\x1a\n" and
              response.getheader("Content-Type") == "image/png")

        status, answer = serve.json("POST", "log", {"on": True})
        check("POST log starts a log", status == 200 and answer["logging"]["name"].endswith(".csv"), answer)
        name = answer["logging"]["name"]
        response, ticks = serve.events(8)
        check("events are ticks every 500 ms", response.status == 200 and len(ticks) == 8 and
              response.getheader("Content-Type") == "text/event-stream" and
              all(b["tick"] == a["tick"] + 1 for a, b in zip(ticks, ticks[1:])), [t["tick"] for t in ticks])
        status, answer = serve.json("POST", "log", {"on": False})
        check("POST log off stops it", status == 200 and answer["logging"] is None and answer["rows"] >= 7, answer)
        status, logs = serve.json("GET", "logs")
        check("GET logs lists it", status == 200 and [l["name"] for l in logs["logs"]] == [name], logs)
        response, text = serve.get("logs/" + name)
        header, rows = log_rows(text.decode())
        check("the log has the time column and the log's header", header[0] == "time_s" and header[1] == "revs")
        # Each tick's values are a row of the log, in the log's formatting.
        logged = [tuple(float(v) for v in row[1:11]) for row in rows]
        names = header[1:11]
        # The first event is the latest tick as the stream opened: before the log.
        seen = [tuple(t["values"][n] for n in names) for t in ticks[1:]]
        check("the events' values are the log's rows", all(v in logged for v in seen), (seen[:2], logged[:2]))
        status, history = serve.json("GET", "history")
        check("history holds the drive so far, oldest first",
              status == 200 and len(history["ticks"]) >= 5 and
              all(b["tick"] > a["tick"] for a, b in zip(history["ticks"], history["ticks"][1:])) and
              [tuple(t["values"][n] for n in names) for t in history["ticks"] if t["tick"] == ticks[1]["tick"]] ==
              [seen[0]], (len(history["ticks"]), history["ticks"][0]["tick"], ticks[1]["tick"]))
        for path in ("logs/..%2furl.txt", "logs/url.txt", "logs/serve.err"):
            response, _ = serve.get(path)
            check("no file but the program's own logs: " + path, response.status == 404, response.status)

        # A log runs on though every page is closed, and Ctrl-C ends it whole.
        status, answer = serve.json("POST", "log", {"on": True})
        second = answer["logging"]["name"]
        check("the second log gains rows", wait_for(lambda: logged_rows(serve, second) >= 2, 30))
        code = serve.stop()
        check("Ctrl-C ends serve with exit 0", code == 0, (code, serve.stderr()))
        text = open(os.path.join(serve.dir, second), newline="").read()
        check("the log's rows are whole after Ctrl-C", text.endswith("\r\n") and len(text.split("\r\n")) >= 4)
        check("no request line or header reaches the console",
              serve.token not in serve.stderr() and "Authorization" not in serve.stderr())


def case_refusals():
    with served("refusals", ["--engine", "16v", "--scenario", "idle"], "--engine", "16v-na") as serve:
        wait_for(lambda: serve.json("GET", "state")[1].get("tick", 0) > 1, 10)
        other = "http://evil.example:%d" % serve.port
        cases = [
            ("no token", "GET", "/api/v1/state", None, {}, False, "application/json", 401),
            ("a wrong token", "GET", "/api/v1/state", None, {"Authorization": "Bearer " + "0" * 32}, False,
             "application/json", 401),
            ("a token as a cookie", "GET", "/api/v1/state", None, {"Cookie": "token=" + serve.token}, False,
             "application/json", 401),
            ("a foreign Host", "GET", "/api/v1/state", None, {"Host": "evil.example:%d" % serve.port}, True,
             "application/json", 421),
            ("a foreign Host for the page", "GET", "/", None, {"Host": "evil.example"}, False, "", 421),
            ("a POST from another Origin", "POST", "/api/v1/log", {"on": False}, {"Origin": other}, True,
             "application/json", 403),
            ("a POST from Origin: null", "POST", "/api/v1/log", {"on": False}, {"Origin": "null"}, True,
             "application/json", 403),
            ("a text/plain POST", "POST", "/api/v1/log", {"on": False}, {}, True, "text/plain", 415),
            ("OPTIONS", "OPTIONS", "/api/v1/state", None, {"Origin": "http://" + serve.hostport,
                                                            "Access-Control-Request-Method": "POST"}, True,
             "application/json", 405),
            ("bad JSON", "POST", "/api/v1/log", "{on:", {}, True, "application/json", 400),
            ("an unknown path", "GET", "/api/v1/nothing", None, {}, True, "application/json", 404),
            ("a wrong method", "POST", "/api/v1/state", {}, {}, True, "application/json", 405),
            ("GET of a command", "GET", "/api/v1/engine", None, {}, True, "application/json", 405),
            ("an unknown engine", "POST", "/api/v1/engine", {"engine": "v8"}, {}, True, "application/json", 400),
            ("clear unconfirmed", "POST", "/api/v1/clear", {}, {}, True, "application/json", 400),
            ("an unknown test", "POST", "/api/v1/tests/self-destruct", {"confirm": True}, {}, True,
             "application/json", 404),
            ("an oversized body", "POST", "/api/v1/log", "{\"on\":false,\"x\":\"" + "x" * 70000 + "\"}", {}, True,
             "application/json", 413),
            ("the page's own Origin is taken", "POST", "/api/v1/log", {"on": False},
             {"Origin": "http://" + serve.hostport}, True, "application/json", 200),
            ("localhost is taken", "GET", "/api/v1/state", None, {"Host": "localhost:%d" % serve.port}, True,
             "application/json", 200),
        ]
        for what, method, path, body, headers, token, content_type, expected in cases:
            try:
                response, payload = serve.request(method, path, body, headers, token, content_type)
                status = response.status
                good = status == expected and has_security_headers(response)
                if expected >= 400:
                    good = good and "error" in json.loads(payload)
            except (ConnectionError, http.client.HTTPException) as e:
                status, good = repr(e), False
            check("refused or taken: %s (%s)" % (what, expected), good, status)

        # A client that sends half a request and nothing more is cut off.
        slow = socket.create_connection((serve.host, serve.port))
        slow.sendall(b"GET /api/v1/state HTTP/1.1\r\nHost: " + serve.hostport.encode() + b"\r\n")
        slow.settimeout(30)
        started = time.monotonic()
        try:
            closed = slow.recv(1024) == b""
        except (ConnectionError, socket.timeout):
            closed = True
        check("a slow client is cut off", closed and time.monotonic() - started < 29)
        slow.close()


def case_flood():
    """A flood of connections while a log runs: the rows stay on the grid."""
    with served("flood", ["--engine", "16v", "--scenario", "drive"], "--engine", "16v-na") as serve:
        status, answer = serve.json("POST", "log", {"on": True})
        name = answer["logging"]["name"]
        stop = threading.Event()
        held = []

        def flood():
            while not stop.is_set():
                try:
                    s = socket.create_connection((serve.host, serve.port), timeout=2)
                    s.sendall(b"GET /api/v1/state HTTP/1.1\r\nHost: " + serve.hostport.encode() + b"\r\n")
                    held.append(s)
                    if len(held) > 300:
                        held.pop(0).close()
                except OSError:
                    time.sleep(0.01)

        threads = [threading.Thread(target=flood) for _ in range(4)]
        for t in threads:
            t.start()
        time.sleep(6)
        stop.set()
        for t in threads:
            t.join()
        for s in held:
            s.close()
        # Enough rows to judge, however slowly this machine gave them.
        check("rows logged through the flood", wait_for(lambda: logged_rows(serve, name) >= 10, 30))
        status, answer = serve.json("POST", "log", {"on": False})
        text = open(os.path.join(serve.dir, name), newline="").read()
        header, rows = log_rows(text)
        times = [float(r[0]) for r in rows]
        periods = [(b - a) / 0.5 for a, b in zip(times, times[1:])]
        # Each step one 500 ms period, give or take half; a stall of the
        # whole machine may merge one slot, a server holding the line up more.
        check("the rows stay on the 500 ms grid through the flood",
              periods and all(round(p) >= 1 for p in periods) and sum(round(p) > 1 for p in periods) <= 1, periods)


def case_faults_clear_tests():
    sim_args = ["--engine", "16v", "--scenario", "idle", "--ram-errors", "0x10,0x01,0", "--eeprom-errors", "0,4,0"]
    with served("faults", sim_args, "--engine", "16v-na") as serve:
        status, answer = serve.json("POST", "faults", {})
        check("faults: the RAM bytes, answered, the lamps in words",
              status == 200 and answer["errors"] == [16, 1, 0] and answer["answered"] and len(answer["faults"]) == 2,
              answer)
        ram, stored, life = answer.get("ram", {}), answer.get("stored", {}), answer.get("life_counts", {})
        check("faults beside them: the RAM faults in words, each request answered",
              ram.get("replied") and [b["byte"] for b in ram["bytes"]] == [16, 1, 0] and
              all(b["replied"] for b in ram["bytes"]) and len(ram["faults"]) == 2, ram)
        check("faults beside them: the stored faults",
              stored.get("replied") and stored["set"] and [b["byte"] for b in stored["bytes"]] == [0, 4, 0], stored)
        check("faults beside them: the sixteen life counts, each answered",
              life.get("replied") and len(life["counts"]) == 16 and all(c["replied"] for c in life["counts"]), life)
        status, tests = serve.json("GET", "tests")
        names = [t["name"] for t in tests["tests"]]
        fuel = [t for t in tests["tests"] if t["name"] == "fuel-pump"]
        check("tests lists the names, the confirmation texts and durations",
              status == 200 and "vae" in names and "rev-counter" in names and fuel and
              fuel[0]["confirmation"] == "Ensure engine is stopped before continuing...\nThis will test the fuel "
              "pump for thirty seconds.\nAre you sure you want to do this?" and fuel[0]["seconds"] == 30 and
              tests["clear"]["confirmation"].startswith("Ensure engine is stopped before continuing...\n"), tests)
        status, answer = serve.json("POST", "clear", {"confirm": True})
        check("clear with confirm", status == 200 and answer["answered"] and answer["done"] == "clear", answer)
        check("the clear is judged by reading the memories again",
              answer.get("cleared") is True and answer["check"]["outcome"] == "cleared" and
              answer["check"]["request"]["replied"] and not answer["check"]["stored"]["set"], answer)
        status, answer = serve.json("POST", "faults", {})
        check("the faults are gone after clear", status == 200 and answer["errors"] == [0, 0, 0], answer)
        status, answer = serve.json("POST", "tests/vae", {"confirm": True})
        check("a test runs", status == 200 and answer["done"] == "tests/vae" and answer["seconds"] == 5, answer)
        check("the test's start as the ECU answered it",
              answer.get("test", {}).get("test") == "VAE test" and answer["test"]["sent"] and
              answer["test"]["replied"] and answer["test"]["seconds"] == 5, answer)
        status, state = serve.json("GET", "state")
        check("the state says the test runs", state["running"] == "tests/vae", state["running"])
        for path, body in (("tests/fuel-pump", {"confirm": True}), ("clear", {"confirm": True}), ("log", {"on": True})):
            status, answer = serve.json("POST", path, body)
            check("409 with the running test's name: " + path,
                  status == 409 and answer["running"] == "tests/vae", (status, answer))
        check("the test ends by its duration",
              wait_for(lambda: serve.json("GET", "state")[1]["running"] is None, 10))


def case_clear_kept_test_silent():
    """An ECU that answers the clear but keeps its faults, and takes no test."""
    sim_args = ["--engine", "16v", "--scenario", "idle", "--ram-errors", "0x10,0,0", "--clear", "keeps",
                "--silent-tests"]
    with served("kept", sim_args, "--engine", "16v-na") as serve:
        status, answer = serve.json("POST", "clear", {"confirm": True})
        check("a clear the ECU answered but did not do is not cleared",
              status == 200 and answer["answered"] and answer["cleared"] is False and
              answer["check"]["outcome"] == "still set" and answer["check"]["ram"]["faults"], answer)
        status, answer = serve.json("POST", "tests/fuel-pump", {"confirm": True})
        check("a test the ECU did not take says so and does not run",
              status == 200 and not answer["answered"] and answer["test"]["sent"] and
              not answer["test"]["replied"] and answer["test"]["reply"] is None, answer)
        status, state = serve.json("GET", "state")
        check("nothing runs after a test the ECU did not take", state["running"] is None, state["running"])


def case_engines():
    with served("turbo", ["--engine", "20v-turbo"]) as serve:
        status, state = serve.json("GET", "state")
        check("no engine until one is chosen", status == 200 and state["engine"] is None, state.get("engine"))
        status, answer = serve.json("POST", "engine", {"engine": "20v-turbo"})
        check("POST engine 20v-turbo answers with the identification",
              status == 200 and answer["engine"] == "20v-turbo" and answer["identification"], answer)
        status, state = serve.json("GET", "state")
        check("the state holds the 20V Turbo's identification",
              state["engine"] == "20v-turbo" and state["identification"] == answer["identification"], state)
        status, answer = serve.json("POST", "faults", {})
        check("faults are refused for a 20V engine", status == 400, (status, answer))
        status, answer = serve.json("POST", "tests/fuel-pump", {"confirm": True})
        check("a 16V test is refused for a 20V engine", status == 400, (status, answer))


LOG_HEADER = ("time_s, revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, "
              "pressure, VAE, error 1, error 2, error 3, , revs, water temp, air temp, throttle, injector period, "
              "injector timing, advance, volts, pressure, VAE")
LOG_ROW = ("%.1f, 900.0, 80.0, 25.0, 4.0, 2.5, 120.0, 12.0, 13.9, 380.0, 30.0, 0, 0, 0, , "
           "10, 75, 44, 4, 4, 16, 16, 92, 30, 30")


def check_on_held_line(serve, name, last_rows):
    """POST check on the line serve holds: the check's rows by name, the open
    row saying the program holds the line, the table kept in the state and
    the ticks going on after it. Returns the answer."""
    before = serve.json("GET", "state")[1]["tick"]
    status, answer = serve.json("POST", "check", {})
    rows = {r["check"]: r for r in (answer or {}).get("rows", [])}
    check(name + ": POST check answers the check's rows",
          status == 200 and list(rows) == ["device", "open", "rate 7680", "rate 4800", "5 baud", "latency"] + last_rows,
          (status, answer))
    check(name + ": the open row says this program holds the line",
          rows.get("open", {}).get("verdict") == "ok" and
          rows["open"]["reason"] == "held by this program for exclusive use; no other program has it open", rows)
    check(name + ": the table has the CLI's --json fields and the outcome",
          list(answer)[:4] == ["port", "rows", "failed", "warned"] and "the cable answers" in (answer["outcome"] or ""),
          answer)
    status, state = serve.json("GET", "state")
    check(name + ": the state keeps the last check, nothing runs after it",
          state["check"] == answer and state["running"] is None, (state.get("check"), state.get("running")))
    status, history = serve.json("GET", "history")
    check(name + ": a tick while it ran said the check runs",
          any(t["running"] == "check" and t["tick"] > before for t in history["ticks"]), history["ticks"][-3:])
    return answer, state["tick"]


def case_check():
    with served("check16", ["--engine", "16v", "--scenario", "idle"], "--engine", "16v-na") as serve:
        check("check16: the poll answers before the check",
              wait_for(lambda: serve.json("GET", "state")[1]["status"] == "answering 15 of 15", 30))
        answer, after = check_on_held_line(serve, "check16", ["echo", "live poll"])
        poll = [r for r in answer["rows"] if r["check"] == "live poll"]
        check("check16: the check's live poll is answered on the core's line",
              poll and poll[0]["verdict"] == "ok" and poll[0]["reason"].startswith("15 of 15 requests answered"), poll)
        # Ticks polled after the check, each answered in full.
        check("check16: the poll goes on after the check, answered",
              wait_for(lambda: (lambda s: s["tick"] >= after + 3 and s["status"] == "answering 15 of 15")(
                  serve.json("GET", "state")[1]), 30))
        status, answer = serve.json("POST", "tests/vae", {"confirm": True})
        check("check16: a test runs", status == 200 and answer["answered"], answer)
        status, answer = serve.json("POST", "check", {})
        check("check16: 409 for a check while a test runs",
              status == 409 and answer["running"] == "tests/vae", (status, answer))
        check("check16: the test ends", wait_for(lambda: serve.json("GET", "state")[1]["running"] is None, 15))
        csv_text = "\n".join([LOG_HEADER] + [LOG_ROW % (i * 0.5) for i in range(4)]) + "\n"
        response, payload = serve.post("replay", csv_text, content_type="text/csv")
        check("check16: a replay is loaded", response.status == 200, payload)
        status, answer = serve.json("POST", "check", {})
        check("check16: 409 for a check while a replay is loaded",
              status == 409 and answer["running"] == "replay", (status, answer))
        status, answer = serve.json("POST", "replay/control", {"stop": True})
        check("check16: back to live", status == 200, answer)
    sim = ["--engine", "20v-turbo"] + (["--wake-any-rate"] if PORT_NAME else [])
    with served("check20", sim, "--engine", "20v-turbo") as serve:
        identification = serve.json("GET", "state")[1]["identification"]
        answer, after = check_on_held_line(serve, "check20", ["echo", "wake-up"])
        wake = [r for r in answer["rows"] if r["check"] == "wake-up"]
        check("check20: the wake-up on the core's line gets the ID response",
              wake and wake[0]["verdict"] == "ok" and wake[0]["reason"].startswith("ID response 55 "), wake)
        check("check20: the ticks go on after the check, the identification kept",
              wait_for(lambda: (lambda s: s["tick"] >= after + 3 and s["identification"] == identification)(
                  serve.json("GET", "state")[1]), 30))


def case_open_and_ports():
    """--open hands the browser a private file, never the token; a busy port."""
    sim = Sim("open", "--engine", "16v", "--scenario", "idle")
    bin_dir = os.path.join(WORK, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    seen = os.path.join(WORK, "xdg-open.seen")
    fake = os.path.join(bin_dir, "xdg-open")
    with open(fake, "w") as f:
        f.write('#!/bin/sh\n{ echo "$@"; stat -c %%a "$1" "$(dirname "$1")"; cat "$1"; } >%s\n' % seen)
    os.chmod(fake, 0o755)
    path = os.environ["PATH"]
    os.environ["PATH"] = bin_dir + os.pathsep + path
    try:
        serve = Serve("open", sim, "--engine", "16v-na", serve_args=["--open"]) if not PORT_NAME else None
    finally:
        os.environ["PATH"] = path
    try:
        if serve:
            wait_for(lambda: os.path.exists(seen) and os.path.getsize(seen) > 0, 10)
            text = open(seen).read() if os.path.exists(seen) else ""
            lines = text.split("\n")
            check("--open hands the browser a file, not the token", lines and serve.token not in lines[0] and
                  lines[0].endswith(".html"), text)
            check("the browser's file is the owner's alone, in a directory of its own",
                  lines[1:3] == ["600", "700"], lines[1:3])
            check("the browser's file leads to the URL", serve.url in text)
            # Taken: a second server on the first one's port is refused.
            sim2 = Sim("open2", "--engine", "16v", "--scenario", "idle")
            other = subprocess.run([CLI, "--port", sim2.port, "serve", "--listen", serve.hostport],
                                   cwd=serve.dir, capture_output=True, text=True, timeout=30)
            sim2.stop()
            check("a port in use is refused when --listen names it",
                  other.returncode == 1 and "cannot listen on " + serve.hostport in other.stderr, other.stderr)
            serve.stop()
            check("the browser's file is removed at the end", not os.path.exists(lines[0]))
    finally:
        if serve:
            serve.stop()
        sim.stop()
    # The default port busy: the next one is taken and said.
    sim = Sim("busy", "--engine", "16v", "--scenario", "idle")
    # Held by this test, not by another program that may let it go while
    # the server starts: wait for it to be free first.
    holder = socket.socket()
    # The earlier cases' connections linger on the port in TIME_WAIT: without
    # this the bind fails though nobody listens, and nothing is held.
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    deadline = time.monotonic() + 60
    while True:
        try:
            holder.bind(("127.0.0.1", 7680))
            holder.listen(1)
            break
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)
    serve = Serve("busy", sim)
    try:
        serve.outfile.seek(0)
        out = serve.outfile.read()
        check("the default port in use: the next free one, said",
              serve.port != 7680 and "port 7680 is in use; listening on %d" % serve.port in out, out)
    finally:
        serve.stop()
        holder.close()
        sim.stop()


# Two rows of a log without the time column, as the desktop program writes it.
REPLAY_CSV = ("revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, "
              "VAE, error 1, error 2, error 3, , revs, water temp, air temp, throttle, injector period, "
              "injector timing, advance, volts, pressure, VAE\n" +
              "850.000000, 80.000000, 25.000000, 4.000000, 3.100000, 120.000000, 12.000000, 13.900000, "
              "380.000000, 30.000000, 0, 0, 0, , 10, 75, 44, 4, 4, 16, 16, 92, 30, 30\n" * 2)


def two_ports():
    """The names, links and environment of two ports to switch between and
    a third, listed, that does not open (natively: a link no simulator
    holds any more)."""
    if WINE_PORTS:
        names = ["Communications Port (%s)" % n for n in (PORT_NAME, WINE_PORTS[0], WINE_PORTS[2])]
        return names, [SIM_LINK, WINE_PORTS[1], None], {}
    links = [os.path.join(WORK, n) for n in ("ecu-a", "ecu-b", "ecu-gone")]
    return ["(%s)" % p for p in links], links, {"DASHVANE_TEST_PORTS": ":".join(links)}


def case_ports():
    """The port chosen through the API: listed, switched, refused."""
    (first_name, other_name, broken_name), (first_link, other_link, gone_link), env = two_ports()
    # --stay: each waits for the line to open again when the program leaves it.
    first = Sim("ports-a", "--engine", "16v", "--scenario", "idle", "--stay", link_path=first_link)
    other = Sim("ports-b", "--engine", "16v", "--scenario", "idle", "--stay", "--ram-errors", "0x10,0,0",
                link_path=other_link)
    # Listed, then gone before it is chosen, as an adapter pulled out.
    gone = Sim("ports-gone", "--engine", "16v", link_path=gone_link) if gone_link else None
    serve = None
    try:
        serve = Serve("ports", None, "--engine", "16v-na", env=env)
        if gone:
            gone.stop()
        names = lambda: [p["name"] for p in serve.json("GET", "ports")[1]["ports"]]
        status, ports = serve.json("GET", "ports")
        listed = [p["name"] for p in ports.get("ports", [])]
        check("GET ports lists the ports as the program does, the first one in use",
              status == 200 and {first_name, other_name, broken_name} <= set(listed) and
              [p["name"] for p in ports["ports"] if p["in_use"]] == [first_name] and ports["port"] == first_name,
              ports)
        check("the state names the port in use", serve.json("GET", "state")[1]["port"] == first_name)

        for body, expected in (({"port": "(/etc/passwd)"}, 404), ({"port": "COM1/../x"}, 404),
                               ({"port": "/dev/null"}, 404), ({"port": 3}, 400), ({}, 400)):
            status, answer = serve.json("POST", "port", body)
            check("a port not in the list is refused: %s (%d)" % (json.dumps(body), expected),
                  status == expected and "error" in answer, (status, answer))

        status, answer = serve.json("POST", "port", {"port": other_name})
        check("POST port opens the other port", status == 200 and answer["port"] == other_name, (status, answer))
        # The ticks answered from the other simulator: its error bytes.
        followed = wait_for(lambda: (lambda s: s["port"] == other_name and s["errors"] == [16, 0, 0] and
                                     s["status"] == "answering 15 of 15")(serve.json("GET", "state")[1]), 20)
        check("the ticks come from the other port's ECU", followed, serve.json("GET", "state")[1])
        check("GET ports follows the port in use",
              [p["name"] for p in serve.json("GET", "ports")[1]["ports"] if p["in_use"]] == [other_name])

        status, answer = serve.json("POST", "tests/vae", {"confirm": True})
        status, answer = serve.json("POST", "port", {"port": first_name})
        check("409 while a test runs", status == 409 and answer.get("running") == "tests/vae", (status, answer))
        wait_for(lambda: serve.json("GET", "state")[1]["running"] is None, 15)
        serve.json("POST", "log", {"on": True})
        status, answer = serve.json("POST", "port", {"port": first_name})
        check("409 while a log is kept", status == 409 and answer.get("running") == "log", (status, answer))
        serve.json("POST", "log", {"on": False})
        # A replay loaded, under its file's name as the page sends it:
        # decoded, without the control characters, only shown.
        response, payload = serve.post("replay", REPLAY_CSV, content_type="text/csv",
                                       headers={"X-Dashvane-Name": "drive%201%0D%0A%1B%5B2J.csv"})
        shown = json.loads(payload).get("replay") or {}
        check("a replayed CSV goes by its file's name, made safe to show",
              response.status == 200 and shown.get("name") == "drive 1[2J.csv", (response.status, payload))
        status, answer = serve.json("POST", "port", {"port": first_name})
        check("409 while a replay is loaded", status == 409 and answer.get("running") == "replay", (status, answer))
        serve.json("POST", "replay/control", {"stop": True})

        status, answer = serve.json("POST", "port", {"port": broken_name})
        error = answer.get("error", "") if answer else ""
        check("a listed port that cannot be opened is refused in one line, the program's own",
              status == 500 and error.startswith("cannot open ") and "\n" not in error and answer["port"] is None,
              (status, answer))
        status, state = serve.json("GET", "state")
        check("then the state says no port is open", state["port"] is None and state["status"] == "no port open",
              state)
        check("and the program goes on", serve.process.poll() is None and broken_name in names())
        status, answer = serve.json("POST", "port", {"port": other_name})
        back = status == 200 and wait_for(
            lambda: (lambda s: s["port"] == other_name and s["status"] == "answering 15 of 15")(
                serve.json("GET", "state")[1]), 20)
        check("another port is picked after the refusal", back, (status, answer))
    finally:
        if serve:
            code = serve.stop()
            check("ports: serve ends on Ctrl-C with exit 0", code == 0, (code, serve.stderr()[-2000:]))
        for sim in (first, other):
            sim.stop()


def case_port_20v():
    """A port chosen with the 20V Turbo: its wake-up and identification on the new line."""
    (first_name, other_name, _), (first_link, other_link, _), env = two_ports()
    wake = ["--wake-any-rate"] if WINE_PORTS else []
    transcript = os.path.join(WORK, "ports20-b.transcript")
    sims = [Sim(name, "--engine", "20v-turbo", "--stay", *wake, *more, link_path=link)
            for name, link, more in (("ports20-a", first_link, []),
                                     ("ports20-b", other_link, ["--transcript", transcript]))]
    serve = None
    try:
        serve = Serve("ports20", None, "--engine", "20v-turbo", env=env)
        status, answer = serve.json("POST", "port", {"port": other_name})
        check("a 20V Turbo's port chosen: woken and identified on it",
              status == 200 and answer["engine"] == "20v-turbo" and answer["identification"] and
              answer["identification"].get("blocks"), (status, answer))
        status, state = serve.json("GET", "state")
        check("the state holds the new line's identification",
              state["port"] == other_name and state["identification"] == answer["identification"], state)
    finally:
        if serve:
            code = serve.stop()
            check("ports20: serve ends on Ctrl-C with exit 0", code == 0, (code, serve.stderr()[-2000:]))
        for sim in sims:
            sim.stop()
    # The ID response (0x55 first) came from the ECU of the port chosen.
    lines = open(transcript).read().split("\n") if os.path.exists(transcript) else []
    check("the wake-up ran on the port chosen", any(l.endswith(" tx 0x55") for l in lines), lines[:8])


def own_address():
    """An address of this machine other than loopback, or None (no packet is sent)."""
    probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        probe.connect(("10.255.255.255", 1))
        address = probe.getsockname()[0]
        return None if address.startswith("127.") else address
    except OSError:
        return None
    finally:
        probe.close()


def case_listen():
    """--listen: refused forms, and another address warned of in words."""
    for bad in ("0.0.0.0:7680", "localhost:7680", "127.0.0.1", "127.0.0.1:0", "127.0.0.1:70000", "1.2.3:80"):
        run = subprocess.run([CLI, "serve", "--listen", bad], capture_output=True, text=True, timeout=60)
        check("--listen %s is refused as usage" % bad, run.returncode == 2 and "--listen" in run.stderr,
              (run.returncode, run.stderr))
    address = own_address()
    if not address:
        print("skipped: --listen on another address (this machine has none)")
        return
    probe = socket.socket()
    probe.bind((address, 0))
    port = probe.getsockname()[1]
    probe.close()
    sim = Sim("listen2", "--engine", "16v", "--scenario", "idle")
    try:
        serve = Serve("listen2", sim, serve_args=["--listen", "%s:%d" % (address, port)])
        try:
            check("another address: the URL names it", serve.host == address and serve.port == port, serve.url)
            check("another address is warned of in words",
                  "anyone on that network who has the link can run the tests" in serve.stderr() and
                  "the token crosses the network in clear" in serve.stderr(), serve.stderr())
            status, state = serve.json("GET", "state")
            check("another address answers to its own name", status == 200, status)
            response, _ = serve.request("GET", "/api/v1/state", headers={"Host": "127.0.0.1:%d" % port})
            check("another address: a Host of 127.0.0.1 is refused", response.status == 421, response.status)
        finally:
            serve.stop()
    finally:
        sim.stop()


def main():
    os.makedirs(WORK, exist_ok=True)
    for case in (case_drive_and_log, case_refusals, case_faults_clear_tests, case_clear_kept_test_silent,
                 case_engines, case_check, case_flood, case_open_and_ports, case_listen, case_ports,
                 case_port_20v):
        try:
            case()
        except Exception as e:  # a case that cannot run is a failure, the others still run
            check(case.__name__ + " ran", False, repr(e))
    print("%d failure(s)" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
