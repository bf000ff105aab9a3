#!/usr/bin/env python3
"""The workshop against the headless log, side by side in one run.

Each program gets its own simulator (drive scenario): `dashvane-cli log`,
and `dashvane-cli serve` with one event stream open. Over the first
SECONDS: the CPU of each (all threads, from /proc) and their ratio; the
time from a poll's last reply (the simulator's transcript) to its tick's
event at the client, median and max. Then serve runs on until it holds
HISTORY seconds of ticks, and its peak RSS is read.

workshop_bench.py BUILD_DIR OUT_DIR [--seconds N] [--history-seconds N]
Writes OUT_DIR/workshop.txt and OUT_DIR/workshop.json and prints them.
"""

import argparse
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from poll_bench import Sim, cpu_seconds, peak_rss_mb, polls, read_transcript, wait_for  # noqa: E402


class EventReader(threading.Thread):
    """One event stream, each event's arrival on the monotonic clock."""

    def __init__(self, host, port, token):
        super().__init__(daemon=True)
        self.host, self.port, self.token = host, port, token
        self.arrivals = []

    def run(self):
        connection = http.client.HTTPConnection(self.host, self.port)
        connection.request("GET", "/api/v1/events", headers={
            "Host": "%s:%d" % (self.host, self.port), "Authorization": "Bearer " + self.token})
        response = connection.getresponse()
        for line in iter(response.fp.readline, b""):
            if line.startswith(b"data: "):
                self.arrivals.append((time.monotonic(), json.loads(line[6:])["tick"]))


def latencies(transcript, started, arrivals):
    """Per event: its arrival less the end of the last poll before it, in ms
    (the transcript counts seconds from the simulator's start)."""
    ends = sorted(p[-1][2] for p in polls(read_transcript(transcript)) if p[-1][2] is not None)
    out = []
    at = 0
    for arrival, _ in arrivals:
        t = arrival - started
        while at + 1 < len(ends) and ends[at + 1] <= t:
            at += 1
        if ends and ends[at] <= t:
            out.append((t - ends[at]) * 1000)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("out")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--history-seconds", type=float, default=600)
    args = parser.parse_args()
    cli = os.path.abspath(os.path.join(args.build, "dashvane-cli"))
    ecusim = os.path.abspath(os.path.join(args.build, "dashvane-ecusim"))
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="workshop-bench-")

    sims = {}
    for name in ("log", "serve"):
        started = time.monotonic()
        sims[name] = Sim(ecusim, work, name, ["--scenario", "drive"])
        sims[name].started = started
    log = subprocess.Popen([cli, "--port", sims["log"].port, "--engine", "16v-na", "--quiet", "log", "--time",
                            "-o", os.path.join(work, "log.csv")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    url_file = os.path.join(work, "url.txt")
    serve = subprocess.Popen([cli, "--port", sims["serve"].port, "--engine", "16v-na", "serve", "--token-file",
                              url_file], cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: os.path.exists(url_file) and open(url_file).read().endswith("\n"), 30, "serve")
        url = open(url_file).read().strip()
        host, port = url.split("//")[1].split("/")[0].split(":")
        reader = EventReader(host, int(port), url.split("token=")[1])
        reader.start()
        time.sleep(3)  # past the start-up
        cpu0 = {"log": cpu_seconds(log.pid), "serve": cpu_seconds(serve.pid)}
        t0 = time.monotonic()
        time.sleep(args.seconds)
        elapsed = time.monotonic() - t0
        cpu = {k: (cpu_seconds(p.pid) - cpu0[k]) / elapsed * 100 for k, p in (("log", log), ("serve", serve))}
        measured = [a for a in reader.arrivals if t0 <= a[0] <= t0 + elapsed]
        lat = latencies(sims["serve"].transcript, sims["serve"].started, measured)
        rest = args.history_seconds - (time.monotonic() - t0) - 3
        if rest > 0:
            time.sleep(rest)
        rss = peak_rss_mb(serve.pid)
        result = {
            "seconds": elapsed,
            "cpu_percent_log": cpu["log"],
            "cpu_percent_serve": cpu["serve"],
            "cpu_ratio": cpu["serve"] / cpu["log"] if cpu["log"] else float("nan"),
            "events": len(measured),
            "latency_ms_median": statistics.median(lat) if lat else float("nan"),
            "latency_ms_max": max(lat) if lat else float("nan"),
            "history_seconds": args.history_seconds,
            "serve_peak_rss_mb": rss,
            "log_peak_rss_mb": peak_rss_mb(log.pid),
            "load_average": os.getloadavg()[0],
        }
    finally:
        for p in (log, serve):
            p.send_signal(2)
            p.wait(30)
        for sim in sims.values():
            sim.stop()
    text = "\n".join([
        "workshop: serve with one event stream against log, %.0f s, drive scenario" % result["seconds"],
        "  CPU       log %.2f %%   serve %.2f %%   ratio %.2f (goal 1.5 or less)" % (
            result["cpu_percent_log"], result["cpu_percent_serve"], result["cpu_ratio"]),
        "  latency   last reply to event at the client: median %.1f ms, max %.1f ms over %d events" % (
            result["latency_ms_median"], result["latency_ms_max"], result["events"]),
        "  memory    serve peak RSS %.1f MB with %.0f s of history (goal 50 MB or less); log %.1f MB" % (
            result["serve_peak_rss_mb"], result["history_seconds"], result["log_peak_rss_mb"]),
        "  load average %.1f" % result["load_average"],
    ])
    print(text)
    with open(os.path.join(args.out, "workshop.txt"), "w") as f:
        f.write(text + "\n")
    with open(os.path.join(args.out, "workshop.json"), "w") as f:
        json.dump(result, f, indent=2)


if __name__ == "__main__":
    main()
