#!/usr/bin/env python3
"""The live poll of the two Linux programs, side by side in one run.

Each program gets its own simulator (drive scenario); the headless one logs,
the desktop one runs under a private Xvfb. From the simulators' transcripts:
the poll time (first request to last reply) against its floor, the time
from one request to the next, the tick period; from /proc: CPU while
polling (the X server's share apart) and peak RSS. A second run against a
silent ECU gives the silent poll against 15 x (10 + 500) ms, and the time
the desktop program takes from File > Exit (the last key) to its exit.

poll_bench.py BUILD_DIR OUT_DIR [--seconds N] [--silent-seconds N] [--no-exit]
Writes OUT_DIR/poll.txt and OUT_DIR/poll.json and prints the table.
"""

import argparse
import json
import os
import platform
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TICKS_PER_SECOND = os.sysconf("SC_CLK_TCK")
PAGE_KB = os.sysconf("SC_PAGE_SIZE") // 1024
POLL_ORDER = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 15, 16, 17]
PAUSE_MS = 10.0  # the pause after each request
SILENT_POLL_MS = 15 * (10 + 500)


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while not predicate():
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.02)


def cpu_seconds(pid):
    """The CPU time of the process so far, all its threads: from schedstat
    (nanoseconds) where the kernel keeps it, else utime + stime (clock
    ticks, which a thread that ended still counts in)."""
    try:
        total = 0
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        return total / 1e9
    except (OSError, ValueError, IndexError):
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS_PER_SECOND


def peak_rss_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


class Sim:
    def __init__(self, ecusim, work, name, args):
        self.transcript = os.path.join(work, name + ".transcript")
        self.out = os.path.join(work, name + ".out")
        with open(self.out, "w") as out:
            self.proc = subprocess.Popen([ecusim, "--engine", "16v", "--transcript", self.transcript] + args,
                                         stdout=out, stderr=subprocess.DEVNULL)
        wait_for(lambda: "ready " in open(self.out).read(), 10, name + " to be ready")
        self.port = open(self.out).read().split("ready ", 1)[1].split()[0]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait()


def read_transcript(path):
    """[(seconds, 'rx'|'tx', byte)] for the byte lines."""
    events = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[1] in ("rx", "tx"):
                events.append((float(parts[0]), parts[1], int(parts[2], 16)))
    return events


def exchanges(events):
    """[(request time, request, reply time or None)]: each request with the
    first byte the ECU sent after it."""
    out = []
    for t, direction, byte in events:
        if direction == "rx":
            out.append([t, byte, None])
        elif out and out[-1][2] is None:
            out[-1][2] = t
    return out


def polls(events):
    """The whole polls: lists of 15 exchanges in the poll's order."""
    found, current = [], []
    for ex in exchanges(events):
        if ex[1] == POLL_ORDER[0]:
            current = [ex]
        elif current and len(current) < len(POLL_ORDER) and ex[1] == POLL_ORDER[len(current)]:
            current.append(ex)
        else:
            current = []
        if len(current) == len(POLL_ORDER):
            found.append(current)
            current = []
    return found


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    k = (len(values) - 1) * p / 100.0
    lo, hi = int(k), min(int(k) + 1, len(values) - 1)
    return values[lo] + (values[hi] - values[lo]) * (k - lo)


def poll_figures(transcript, t_from, t_to):
    """The figures of the polls that started between t_from and t_to
    (seconds of the transcript)."""
    ps = [p for p in polls(read_transcript(transcript)) if t_from <= p[0][0] <= t_to]
    answered = [p for p in ps if all(ex[2] is not None for ex in p)]
    poll_ms = [(p[-1][2] - p[0][0]) * 1000 for p in answered]
    r2r = [(p[i + 1][0] - p[i][0]) * 1000 for p in ps for i in range(len(p) - 1)]
    reply = [(ex[2] - ex[0]) * 1000 for p in answered for ex in p]
    starts = [p[0][0] for p in ps]
    periods = [(b - a) * 1000 for a, b in zip(starts, starts[1:])]
    floor = 14 * PAUSE_MS + (statistics.median(reply) if reply else 0)
    return {
        "polls": len(ps),
        "poll_ms_median": statistics.median(poll_ms) if poll_ms else float("nan"),
        "poll_ms_p95": percentile(poll_ms, 95),
        "poll_floor_ms": floor,
        "request_to_request_ms": statistics.mean(r2r) if r2r else float("nan"),
        "tick_period_ms_mean": statistics.mean(periods) if periods else float("nan"),
        "tick_period_ms_max_deviation": max((abs(x - 500) for x in periods), default=float("nan")),
        "poll_starts": starts,
    }


def silent_figures(transcript):
    ps = polls(read_transcript(transcript))
    starts = [p[0][0] for p in ps]
    spans = [(b - a) * 1000 for a, b in zip(starts, starts[1:])]
    return {"polls": len(ps), "poll_ms_mean": statistics.mean(spans) if spans else float("nan"),
            "floor_ms": SILENT_POLL_MS}


def transcript_clock(sim):
    """Seconds of the transcript now: its lines count from the simulator's
    start, which this takes as the time the ready line came."""
    return time.monotonic() - sim.started


class Run:
    """One simulator per program, both programs polling at once."""

    def __init__(self, build, work, name, sim_args, xvfb_display, floor_seconds=0):
        ecusim = os.path.join(build, "dashvane-ecusim")
        self.sims = {}
        self.procs = {}
        progs = ["cli", "gtk"] + (["floor"] if floor_seconds else [])
        for prog in progs:
            t0 = time.monotonic()
            sim = Sim(ecusim, work, "%s-%s" % (name, prog), sim_args)
            sim.started = t0
            self.sims[prog] = sim
        run_dir = os.path.join(work, name)
        os.makedirs(run_dir, exist_ok=True)
        self.procs["cli"] = subprocess.Popen(
            [os.path.join(build, "dashvane-cli"), "--port", self.sims["cli"].port, "--engine", "16v-na", "log"],
            cwd=run_dir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=xvfb_display)
        self.gtk_err = open(os.path.join(work, name + "-gtk.err"), "w")
        self.procs["gtk"] = subprocess.Popen(
            [os.path.join(build, "dashvane"), "--port", self.sims["gtk"].port, "--engine", "16v-na"],
            cwd=run_dir, env=env, stdout=subprocess.DEVNULL, stderr=self.gtk_err)
        if floor_seconds:
            self.procs["floor"] = subprocess.Popen(
                [os.path.join(build, "bench", "floor_loop"), self.sims["floor"].port, str(floor_seconds),
                 os.path.join(run_dir, "floor.csv")])

    def stop(self):
        for prog, proc in self.procs.items():
            if proc.poll() is None:
                proc.send_signal(signal.SIGINT if prog == "cli" else signal.SIGTERM)  # the floor: either
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        for sim in self.sims.values():
            sim.stop()
        self.gtk_err.close()


def start_xvfb(work):
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=open(os.path.join(work, "xvfb.err"), "w"))
    os.close(w)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(r, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        display += chunk
    os.close(r)
    return proc, ":" + display.decode().strip()


def find_window(display, pattern, seconds=20):
    env = dict(os.environ, DISPLAY=display)
    found = []

    def look():
        r = subprocess.run(["xdotool", "search", "--name", pattern], env=env, capture_output=True, text=True)
        found[:] = r.stdout.split()
        return bool(found)

    wait_for(look, seconds, "a window named " + pattern)
    return found[0]


def measure_polling(run, display, xvfb, seconds):
    """CPU and RSS over the middle of the run: the first two seconds (start
    and first paint) are left out."""
    find_window(display, "^Dashvane V0.3 - 16V NA$")
    time.sleep(2)
    pids = {prog: proc.pid for prog, proc in run.procs.items()}
    pids["xvfb"] = xvfb.pid
    start = {k: cpu_seconds(p) for k, p in pids.items()}
    t_start = time.monotonic()
    window = {prog: transcript_clock(sim) for prog, sim in run.sims.items()}
    time.sleep(seconds)
    elapsed = time.monotonic() - t_start
    cpu = {k: (cpu_seconds(p) - start[k]) / elapsed * 100 for k, p in pids.items()}
    rss = {prog: peak_rss_mb(pids[prog]) for prog in run.procs}
    figures = {}
    for prog, sim in run.sims.items():
        f = poll_figures(sim.transcript, window[prog], window[prog] + seconds)
        f["cpu_percent"] = cpu[prog]
        f["peak_rss_mb"] = rss[prog]
        del f["poll_starts"]
        figures[prog] = f
    figures["gtk"]["xserver_cpu_percent"] = cpu["xvfb"]
    return figures


def exit_latency(display, pid_proc, tries=8, per_try=30):
    """File > Exit by keys; seconds from the last key of the first try to the
    exit, and the tries it took."""
    env = dict(os.environ, DISPLAY=display)
    win = find_window(display, "^Dashvane V0.3 - 16V NA$")
    first_key = None
    for attempt in range(1, tries + 1):
        subprocess.run(["xdotool", "windowfocus", "--sync", win], env=env, capture_output=True)
        subprocess.run(["xdotool", "key", "--delay", "50", "alt+f", "x"], env=env, capture_output=True)
        if first_key is None:
            first_key = time.monotonic()
        try:
            pid_proc.wait(timeout=per_try)
            return {"seconds": time.monotonic() - first_key, "tries": attempt}
        except subprocess.TimeoutExpired:
            continue
    return {"seconds": None, "tries": tries}


def fmt(v, digits=2):
    return "-" if v is None or v != v else ("%.*f" % (digits, v))


def table(result):
    d = result["drive"]
    c, g = d["cli"], d["gtk"]
    f = d.get("floor")

    def floor(key, unit, digits=2):
        return "%s %s" % (fmt(f[key], digits), unit) if f else ""

    rows = [
        ("one live poll, first request to last reply (median / p95)",
         "%s / %s ms" % (fmt(c["poll_ms_median"], 1), fmt(c["poll_ms_p95"], 1)),
         "%s / %s ms" % (fmt(g["poll_ms_median"], 1), fmt(g["poll_ms_p95"], 1)),
         ("%s / %s ms; " % (fmt(f["poll_ms_median"], 1), fmt(f["poll_ms_p95"], 1)) if f else "")
         + "ideal %s ms (14 pauses of 10 ms + the reply)" % fmt(c["poll_floor_ms"], 1)),
        ("poll time / ideal", fmt(c["poll_ms_median"] / c["poll_floor_ms"], 3),
         fmt(g["poll_ms_median"] / g["poll_floor_ms"], 3) + " (GTK / CLI %s)" % fmt(
             g["poll_ms_median"] / c["poll_ms_median"], 3),
         fmt(f["poll_ms_median"] / f["poll_floor_ms"], 3) if f else ""),
        ("request to next request", "%s ms" % fmt(c["request_to_request_ms"]),
         "%s ms" % fmt(g["request_to_request_ms"]), floor("request_to_request_ms", "ms")),
        ("CPU while polling", "%s %%" % fmt(c["cpu_percent"]),
         "%s %% (+%s %% in the X server)" % (fmt(g["cpu_percent"]), fmt(g["xserver_cpu_percent"])),
         floor("cpu_percent", "%")),
        ("peak RSS", "%s MB" % fmt(c["peak_rss_mb"], 1), "%s MB" % fmt(g["peak_rss_mb"], 1),
         floor("peak_rss_mb", "MB", 1)),
        ("tick period, mean (max deviation)",
         "%s ms (%s)" % (fmt(c["tick_period_ms_mean"], 3), fmt(c["tick_period_ms_max_deviation"], 1)),
         "%s ms (%s)" % (fmt(g["tick_period_ms_mean"], 3), fmt(g["tick_period_ms_max_deviation"], 1)),
         ("%s ms (%s)" % (fmt(f["tick_period_ms_mean"], 3), fmt(f["tick_period_ms_max_deviation"], 1)))
         if f else "500 ms"),
    ]
    if "silent" in result:
        s = result["silent"]
        rows.append(("silent ECU: one poll, start to start", "%s ms" % fmt(s["cli"]["poll_ms_mean"], 0),
                     "%s ms" % fmt(s["gtk"]["poll_ms_mean"], 0), "ideal %d ms (15 x (10 + 500))" % SILENT_POLL_MS))
    if "exit" in result:
        e = result["exit"]
        rows.append(("silent ECU: File > Exit (last key) to the exit", "",
                     ("%s s (%d %s)" % (fmt(e["seconds"], 2), e["tries"], "try" if e["tries"] == 1 else "tries"))
                     if e["seconds"] is not None else "not within %d tries" % e["tries"], "at most one poll"))
    head = ("figure", "dashvane-cli", "dashvane (GTK)", "floor (a bare loop)")
    lines = ["| " + " | ".join(head) + " |", "|---|---|---|---|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    m = result["machine"]
    lines.append("")
    lines.append("%d s of polling (drive), %s; %d CPUs, %s; load before: %s" % (
        result["seconds"], result["date"], m["nproc"], m["cpu"], m["load_before"]))
    return "\n".join(lines) + "\n"


def machine():
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return {"nproc": os.cpu_count(), "cpu": cpu, "kernel": platform.release(),
            "load_before": open("/proc/loadavg").read().split()[:3]}


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("build")
    ap.add_argument("out")
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--silent-seconds", type=int, default=40)
    ap.add_argument("--no-exit", action="store_true", help="leave out the File > Exit measurement")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    os.makedirs(args.out, exist_ok=True)
    result = {"seconds": args.seconds, "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
              "machine": machine()}
    result["machine"]["load_before"] = " ".join(result["machine"]["load_before"])

    with tempfile.TemporaryDirectory(prefix="dashvane-bench-") as work:
        xvfb, display = start_xvfb(work)
        try:
            floor_seconds = args.seconds + 10 if os.path.exists(os.path.join(build, "bench", "floor_loop")) else 0
            run = Run(build, work, "drive", ["--scenario", "drive"], display, floor_seconds)
            try:
                result["drive"] = measure_polling(run, display, xvfb, args.seconds)
            finally:
                run.stop()
            if args.silent_seconds > 0:
                run = Run(build, work, "silent", ["--fault", "silent"], display)
                try:
                    find_window(display, "^Dashvane V0.3 - 16V NA$")
                    time.sleep(args.silent_seconds)
                    result["silent"] = {prog: silent_figures(sim.transcript) for prog, sim in run.sims.items()}
                    if not args.no_exit:
                        result["exit"] = exit_latency(display, run.procs["gtk"])
                finally:
                    run.stop()
        finally:
            xvfb.terminate()
            xvfb.wait()

    text = table(result)
    with open(os.path.join(args.out, "poll.txt"), "w") as f:
        f.write(text)
    with open(os.path.join(args.out, "poll.json"), "w") as f:
        json.dump(result, f, indent=2)
    sys.stdout.write(text)


if __name__ == "__main__":
    main()
