#!/usr/bin/python3
"""The workshop page in a real browser (Debian's Chromium, headless, driven
by Selenium through Debian's chromedriver) against `dashvane-cli serve` on
the simulator, as an owner uses it:

    page_test.py CLI ECUSIM WORK_DIR [PORT_NAME SIM_LINK OTHER_NAME OTHER_LINK BROKEN_NAME]

CLI is dashvane-cli, or the Wine wrapper of dashvane-cli.exe (Wine's
sockets are this machine's, so the same browser reaches it); with
PORT_NAME (COM1) the simulator's pty is put behind SIM_LINK, which Wine
maps to that port, OTHER_NAME (COM3) is mapped to OTHER_LINK, and
BROKEN_NAME (COM2) cannot be opened. The screenshots of each part of the
page are left in WORK_DIR."""

import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time
import unittest
import urllib.error
import urllib.request
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select, WebDriverWait

CLI, ECUSIM = (str(Path(a).resolve()) for a in sys.argv[1:3])
WORK = Path(sys.argv[3]).resolve()
PORT_NAME = sys.argv[4] if len(sys.argv) > 4 else None
SIM_LINK = sys.argv[5] if len(sys.argv) > 5 else None
WINE_PORTS = sys.argv[6:9] if len(sys.argv) > 8 else None
del sys.argv[1:]

HEADER = ("revs, water temp, air temp, throttle, injector period, injector timing, advance, volts, pressure, VAE, "
          "error 1, error 2, error 3, , revs, water temp, air temp, throttle, injector period, injector timing, "
          "advance, volts, pressure, VAE")


def ten_minute_log(path):
    """1200 rows with a time column, 0.5 s apart: the revs and throttle
    rising and falling each two minutes, the engine warming, the VAE lamp
    on from 120 s to 240 s."""
    lines = ["time_s, " + HEADER]
    for i in range(1200):
        wave = (1 - math.cos(2 * math.pi * i / 240)) / 2
        e1 = 1 if 240 <= i < 480 else 0
        lines.append(f"{i * 0.5:.3f}, {900 + 3600 * wave:.6f}, {40 + 50 * min(1, i / 600):.6f}, 25.000000, "
                     f"{4 + 60 * wave:.6f}, {2.5 + 9 * wave:.6f}, 120.000000, {12 + 20 * wave:.6f}, 13.900000, "
                     f"{380 + 600 * wave:.6f}, 30.000000, {e1}, 0, 0, , 10, 75, 44, 4, 4, 16, 16, 92, 30, 30")
    path.write_text("\n".join(lines) + "\n")


class Programs:
    """The simulator behind a link that stays, so it can be pulled and put
    back, and the server on it."""

    def __init__(self, name, engine, sim_args):
        self.dir = WORK / name
        self.dir.mkdir(parents=True)
        self.link = Path(SIM_LINK) if SIM_LINK else self.dir / "adapter"
        self.sim_args = sim_args
        self.start_sim()
        self.serve(["--port", PORT_NAME or str(self.link), "--engine", engine])

    def serve(self, args, env=None):
        self.token_file = self.dir / "url.txt"
        command = [CLI, *args, "serve", "--token-file", str(self.token_file)]
        with open(self.dir / "serve.out", "w") as out, open(self.dir / "serve.err", "w") as err:
            self.server = subprocess.Popen(command, stdout=out, stderr=err, cwd=self.dir,
                                           env=dict(os.environ, **(env or {})))
        self.url = wait_for(lambda: self.read_url(), 90 if PORT_NAME else 30, "the server's URL")
        self.token = re.search(r"token=([0-9a-f]+)", self.url).group(1)
        self.base = self.url.split("/?")[0]

    def read_url(self):
        if self.server.poll() is not None:
            raise AssertionError("serve ended: " + (self.dir / "serve.err").read_text())
        if self.token_file.exists():
            text = self.token_file.read_text()
            if text.endswith("\n") and "token=" in text:
                return text.strip()
        return None

    def start_sim(self, link=None, sim_args=None, name="sim"):
        out = self.dir / (name + ".out")
        with open(out, "w") as o, open(self.dir / (name + ".err"), "a") as e:
            sim = subprocess.Popen([ECUSIM, *(sim_args or self.sim_args), "--link", str(link or self.link), "--stay"],
                                   stdout=o, stderr=e)
        if not link:
            self.sim = sim
        wait_for(lambda: "ready " in out.read_text(), 10, "the simulator")
        return sim

    def pull_sim(self):
        self.sim.send_signal(signal.SIGTERM)
        self.sim.wait(10)

    def api(self, path, body=None, content_type="application/json"):
        status, answer = self.call(path, body, content_type)
        if status != 200:
            raise AssertionError(f"{path}: {status} {answer}")
        return answer

    def call(self, path, body=None, content_type="application/json"):
        """The status and JSON answer of a request."""
        data = None if body is None else (body if isinstance(body, bytes) else json.dumps(body).encode())
        request = urllib.request.Request(self.base + "/api/v1/" + path, data=data,
                                         headers={"Authorization": "Bearer " + self.token})
        if data is not None:
            request.add_header("Content-Type", content_type)
        try:
            with urllib.request.urlopen(request, timeout=30) as answer:
                return answer.status, json.loads(answer.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read() or b"null")

    def stop(self):
        for p in (self.server, self.sim):
            if p and p.poll() is None:
                p.send_signal(signal.SIGINT if p is self.server else signal.SIGTERM)
                try:
                    p.wait(15)
                except subprocess.TimeoutExpired:
                    p.kill()
        # Ctrl-C is serve's normal end, a replay or not.
        if self.server and self.server.wait() != 0:
            raise AssertionError(f"serve ended with {self.server.returncode}: " +
                                 (self.dir / "serve.err").read_text()[-2000:])


def wait_for(what, seconds, name):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        got = what()
        if got:
            return got
        time.sleep(0.1)
    raise AssertionError("timed out waiting for " + name)


def browser():
    options = webdriver.ChromeOptions()
    for a in ("--headless=new", "--window-size=1400,1000", "--disable-gpu", "--no-first-run",
              "--disable-background-networking", "--disable-component-update"):
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"download.default_directory": str(WORK / "downloads")})
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


class Page(unittest.TestCase):
    """A browser on the page of a server on a simulator of its own."""

    engine = sim_args = None

    @classmethod
    def setUpClass(cls):
        cls.programs = Programs.__new__(Programs)
        cls.programs.sim = cls.programs.server = None
        cls.addClassCleanup(lambda: cls.programs.stop())
        cls.programs.__init__(cls.engine, cls.engine, cls.sim_args)
        cls.driver = browser()
        cls.addClassCleanup(cls.driver.quit)
        cls.driver.get(cls.programs.url)

    def shot(self, name):
        self.driver.save_screenshot(str(WORK / (name + ".png")))

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def until(self, condition, message, seconds=20):
        try:
            return WebDriverWait(self.driver, seconds, poll_frequency=0.1).until(lambda d: condition(), message)
        except TimeoutException:
            self.shot("failed-" + self._testMethodName)
            raise

    def tab(self, name):
        self.driver.find_element(By.CSS_SELECTOR, f'#tabs button[data-tab="{name}"]').click()

    def text(self, element_id):
        return self.driver.find_element(By.ID, element_id).text

    def page_now(self, value):
        return self.js("return state.stats ? state.stats[values.findIndex(v => v.name === arguments[0])].now : null",
                       value)


class WorkshopPage16V(Page):
    """The simulator's drive with the VAE lamp lit."""

    engine = "16v-na"
    sim_args = ["--engine", "16v", "--scenario", "drive", "--ram-errors", "1,0,0", "--eeprom-errors", "0,4,0",
                "--life-counts", "3," + ",".join(["0"] * 14) + ",0x11"]

    def test_1_token_leaves_the_address_bar(self):
        self.until(lambda: "answering" in self.text("status"), "the status line says the ECU answers")
        self.assertNotIn("token", self.driver.current_url)
        self.assertEqual(self.js("return sessionStorage.getItem('dashvane-token')"), self.programs.token)
        # A reload has no token in its address and still reaches the API.
        self.driver.refresh()
        self.until(lambda: "answering" in self.text("status"), "the page works after a reload")

    def test_2_live_values_follow_the_simulator_and_the_chart_grows(self):
        self.tab("live")
        self.until(lambda: self.js("return chart.xs.length") > 4, "points on the chart")
        # Each tick adds a point, at the tick's time.
        before = self.js("return [chart.xs.length, chart.xs[chart.xs.length - 1]]")
        self.until(lambda: self.js("return chart.xs[chart.xs.length - 1]") >= before[1] + 1.0, "two more ticks")
        after = self.js("return [chart.xs.length, chart.xs[chart.xs.length - 1]]")
        self.assertGreaterEqual(after[0] - before[0], 2)
        # What the page shows now is what the server's ticks said.
        ticks = self.programs.api("history")["ticks"]
        shown = self.page_now("revs")
        self.assertIn(shown, [t["values"]["revs"] for t in ticks[-6:]])
        revs = self.driver.find_element(By.CSS_SELECTOR, '#stats tr[data-value="revs"]').text
        self.assertRegex(revs, r"revs \d+ rpm \d+ rpm \d+ rpm")
        # The drive moves the revs.
        self.until(lambda: self.js("const s = state.stats[0]; return s.max > s.min"), "revs that change")
        # The dashboard picture, as the core paints it: not all black.
        self.until(lambda: self.js("""const c = document.getElementById('dashboard');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            for (let i = 0; i < d.length; i += 4) if (d[i] > 200 && d[i + 2] > 200) return true;
            return false;"""), "the dashboard's pink faces")
        # Values chosen off leave the chart.
        box = self.driver.find_element(By.CSS_SELECTOR, '#choose input[data-value="volts"]')
        box.click()
        self.assertFalse(self.js("return chart.plot.series[8].show"))
        box.click()
        self.assertTrue(self.js("return chart.plot.series[8].show"))
        # Paused, the chart's window stays while the ticks go on.
        self.driver.find_element(By.ID, "pause").click()
        held = self.js("return chart.plot.scales.x.max")
        self.until(lambda: self.js("return chart.xs[chart.xs.length - 1]") > held + 1, "ticks while paused")
        self.assertEqual(self.js("return chart.plot.scales.x.max"), held)
        self.driver.find_element(By.ID, "pause").click()
        self.until(lambda: self.js("return chart.plot.scales.x.max") > held, "the chart follows again")
        self.shot("live")

    def test_3_fault_lamps_in_words_and_the_readout(self):
        # The simulator reports RAM error byte 1 = 0x01: the VAE lamp.
        self.until(lambda: "VAE open or closed" in self.text("lamps"), "the lit lamp in words")
        self.assertIn("still on", self.text("lamps"))
        self.assertTrue(self.js("return state.marks.some(m => m.on && m.text === 'VAE open or closed')"))
        self.tab("faults")
        self.driver.find_element(By.ID, "faults-read").click()
        self.until(lambda: "VAE open or closed" in self.text("faults-out"), "the readout's words")
        self.assertIn("RAM error bytes: 01 00 00", self.text("faults-out"))
        self.assertEqual(self.text("faults-stored"), "Stored faults (EEPROM bytes 00 04 00 (decimal 0 4 0)): set; "
                         "the program knows no names for their bits")
        rows = [r.text for r in self.driver.find_elements(By.CSS_SELECTOR, "#faults-life tr")]
        self.assertEqual(len(rows), 16)
        self.assertEqual(rows[0], "Throttle 3")
        self.assertEqual(rows[15], "Cam 17")
        self.assertTrue(all(r.endswith(" 0") for r in rows[1:15]), rows)
        self.shot("faults")

    def test_4_a_test_counts_down_with_every_button_disabled_in_both_tabs(self):
        first = self.driver.current_window_handle
        # A second tab opened from the link, as an owner opens it again.
        self.driver.switch_to.new_window("tab")
        self.driver.get(self.programs.url)
        second = self.driver.current_window_handle
        self.tab("tests")
        self.until(lambda: len(self.driver.find_elements(By.CSS_SELECTOR, "#test-buttons button")) >= 10,
                   "the test buttons")
        self.driver.switch_to.window(first)
        self.tab("tests")
        button = self.driver.find_element(By.CSS_SELECTOR, '#test-buttons button[data-test="vae"]')
        button.click()
        self.assertEqual(self.text("confirm-text"), "Ensure engine is stopped before continuing...\n"
                         "This will test the VAE (aka the ICR) for five seconds.\nAre you sure you want to do this?")
        self.shot("tests-confirm")
        self.driver.find_element(By.ID, "confirm-ok").click()
        self.until(lambda: "s left" in self.text("test-running"), "the countdown")
        first_left = float(re.search(r"([\d.]+) s left", self.text("test-running")).group(1))
        self.assertLessEqual(first_left, 5.0)
        for b in self.driver.find_elements(By.CSS_SELECTOR, "#test-buttons button"):
            self.assertFalse(b.is_enabled(), b.text)
        self.shot("tests-running")
        self.driver.switch_to.window(second)
        self.until(lambda: all(not b.is_enabled() for b in
                               self.driver.find_elements(By.CSS_SELECTOR, "#test-buttons button")),
                   "every button disabled in the second tab")
        self.assertIn("Running vae", self.text("test-running"))
        self.driver.switch_to.window(first)
        # The countdown goes down, then the buttons come back.
        self.until(lambda: float(re.search(r"([\d.]+) s left", self.text("test-running") or "9 s left").group(1))
                   < first_left - 1, "the countdown running")
        self.until(lambda: all(b.is_enabled() for b in
                               self.driver.find_elements(By.CSS_SELECTOR, "#test-buttons button")),
                   "the buttons back after the test", seconds=20)
        self.driver.switch_to.window(second)
        self.until(lambda: all(b.is_enabled() for b in
                               self.driver.find_elements(By.CSS_SELECTOR, "#test-buttons button")),
                   "the buttons back in the second tab")
        self.driver.close()
        self.driver.switch_to.window(first)

    def check_rows(self):
        return self.js("return Array.from(document.querySelectorAll('#check-rows tbody tr'))"
                       ".map(tr => Array.from(tr.cells).map(c => c.textContent))")

    def second_tab(self, name):
        """A second tab opened from the link, as an owner opens it again, on
        the tab `name`; the handles of the first and of this one."""
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        self.driver.get(self.programs.url)
        self.tab(name)
        return first, self.driver.current_window_handle

    def test_4b_the_cable_check_shows_its_table_in_both_tabs(self):
        first, second = self.second_tab("ecu")
        self.until(lambda: "answering" in self.text("status"), "the second tab connected")
        self.assertFalse(self.driver.find_element(By.ID, "check-rows").is_displayed())
        self.driver.switch_to.window(first)
        self.tab("ecu")
        self.driver.find_element(By.ID, "check").click()
        self.until(lambda: self.check_rows() and self.driver.find_element(By.ID, "check").is_enabled(),
                   "the check's table, the button back", 60)
        rows = self.check_rows()
        self.assertEqual([r[0] for r in rows],
                         ["device", "open", "rate 7680", "rate 4800", "5 baud", "latency", "echo", "live poll"])
        self.assertEqual(rows[1][1:], ["ok", "held by this program for exclusive use; no other program has it open"])
        self.assertEqual(rows[7][1], "ok", rows[7])
        self.assertIn("the cable answers", self.text("check-outcome"))
        self.shot("ecu-check")
        # The other tab shows the same table once the check has run.
        self.driver.switch_to.window(second)
        self.until(lambda: [r[:2] for r in self.check_rows()] == [r[:2] for r in rows], "the table in the second tab",
                   30)
        self.assertIn("the cable answers", self.text("check-outcome"))
        self.driver.close()
        self.driver.switch_to.window(first)

    def test_5_logging_on_and_off_with_the_kept_log(self):
        self.tab("log")
        self.driver.find_element(By.ID, "log-toggle").click()
        self.until(lambda: re.search(r"([4-9]|\d\d+) rows", self.text("log-now")), "rows logged")
        self.until(lambda: "rows logged to" in self.text("status"), "the rows in the status line")
        self.driver.find_element(By.ID, "log-toggle").click()
        self.until(lambda: self.text("log-now") == "Logging is off.", "logging off")
        self.until(lambda: len(self.driver.find_elements(By.CSS_SELECTOR, "#logs tbody tr")) >= 1, "the kept log")
        name = self.driver.find_element(By.CSS_SELECTOR, "#logs tbody tr:first-child td").text
        self.driver.find_element(By.CSS_SELECTOR, "#logs tbody tr:first-child button").click()
        saved = WORK / "downloads" / name
        self.until(lambda: saved.exists() and saved.stat().st_size > 0, "the download")
        self.assertEqual(saved.read_bytes(), (self.programs.dir / name).read_bytes())
        self.driver.find_element(By.CSS_SELECTOR, "#logs tbody tr:first-child button:nth-of-type(2)").click()
        self.until(lambda: " rows" in self.text("log-plot-caption"), "the kept log's plot")
        rows = int(re.search(r"(\d+) rows", self.text("log-plot-caption")).group(1))
        self.assertGreaterEqual(rows, 4)
        self.assertEqual(self.js("return logPlot.data[0].length"), rows)
        self.shot("log")

    def test_6_a_replay_plays_pauses_and_seeks(self):
        log = self.programs.dir / "ten-minutes.csv"
        ten_minute_log(log)
        self.tab("playback")
        self.driver.find_element(By.ID, "replay-file").send_keys(str(log))
        self.driver.find_element(By.ID, "replay-start").click()
        self.until(lambda: self.text("showing") == "replay: ten-minutes.csv", "the badge names the file")
        self.until(lambda: self.js("return chart.xs.length") >= 3, "replayed frames")
        self.js("window.replayTimes = []; const take = takeTick; "
                "takeTick = (t, h) => { if (t.source === 'replay') replayTimes.push(t.time_ms); take(t, h); };")
        self.until(lambda: len(self.js("return replayTimes")) >= 4, "frames at 1x")
        times = self.js("return replayTimes")
        self.assertEqual(times, sorted(times))
        self.assertTrue(all(b - a == 500 for a, b in zip(times, times[1:])), times)
        self.tab("live")
        self.shot("replay-1x")
        self.tab("playback")
        speed = self.driver.find_element(By.ID, "replay-speed")
        speed.find_element(By.CSS_SELECTOR, 'option[value="16"]').click()
        self.js("replayTimes.length = 0")
        # On to 150 s: past the VAE lamp coming on at 120 s in the log.
        self.until(lambda: max(self.js("return replayTimes") or [0]) >= 150000, "frames at 16x", 40)
        times = self.js("return replayTimes")
        self.assertEqual(times, sorted(times))
        self.tab("live")
        self.assertRegex(self.text("lamps"), r"VAE open or closed 120\.0 s still on")
        self.shot("replay-16x")
        self.tab("playback")
        # Paused, nothing moves.
        self.driver.find_element(By.ID, "replay-play").click()
        self.until(lambda: self.text("replay-play") == "Play", "paused")
        held = self.text("replay-time")
        self.js("replayTimes.length = 0")
        time.sleep(1.0)  # a second of a paused replay: no frame may come
        self.assertEqual(self.js("return replayTimes"), [])
        self.assertEqual(self.text("replay-time"), held)
        # A seek shows the row at its place, and play goes on from there.
        self.programs_seek(300.0)
        self.until(lambda: 300000 in self.js("return replayTimes"), "the row at 300 s")
        self.driver.find_element(By.ID, "replay-play").click()
        self.until(lambda: max(self.js("return replayTimes") or [0]) >= 301000, "playing on from 300 s")
        self.assertTrue(self.js("return chart.xs.every((x, i) => i === 0 || x >= chart.xs[i - 1])"))
        self.tab("live")
        self.shot("replay-seek")
        # Back to live: the poll comes back.
        self.tab("playback")
        self.driver.find_element(By.ID, "replay-stop").click()
        self.until(lambda: self.text("showing") == "live", "live again")
        self.until(lambda: "answering" in self.text("status"), "the live poll back")

    def programs_seek(self, seconds):
        seek = self.driver.find_element(By.ID, "replay-seek")
        self.js("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('change'));", seek,
                str(seconds))

    def test_7_a_replay_refused_in_one_line(self):
        bad = self.programs.dir / "bad.csv"
        bad.write_text("revs, rpm\n850, 1\n")
        self.tab("playback")
        self.driver.find_element(By.ID, "replay-file").send_keys(str(bad))
        self.driver.find_element(By.ID, "replay-start").click()
        self.until(lambda: "not an engine log" in self.text("message"), "the refusal in one line")
        self.assertTrue(self.text("message").startswith("bad.csv"), self.text("message"))
        self.assertEqual(self.text("message").count("\n"), 0)
        self.assertEqual(self.text("showing"), "live")
        self.shot("replay-refused")

    def test_8_replay_commands_and_their_refusals(self):
        p = self.programs
        kept = p.api("logs")["logs"][0]
        answer = p.api("replay", {"log": kept["name"]})["replay"]
        self.assertEqual((answer["name"], answer["playing"], answer["speed"]), (kept["name"], False, 1))
        self.assertEqual(p.call("log", {"on": True})[0], 409)
        for body in ({"speed": 2}, {"seek": "near the end"}, {"play": 1}, {"rewind": True}):
            self.assertEqual(p.call("replay/control", body)[0], 400, body)
        self.assertEqual(p.api("replay/control", {"seek": 1e9})["replay"]["position_s"], answer["duration_s"])
        self.assertIsNone(p.api("replay/control", {"stop": True})["replay"])
        self.assertEqual(p.call("replay/control", {"play": True})[0], 409)
        self.assertEqual(p.call("replay", {"log": "../url.txt"})[0], 404)
        self.assertEqual(p.call("replay", b"revs\n", "text/plain")[0], 415)
        # Over the bound: refused on its Content-Length, before the body.
        host = p.base.split("//")[1]
        with socket.create_connection(tuple(host.split(":")), timeout=10) as raw:
            raw.sendall(f"POST /api/v1/replay HTTP/1.1\r\nHost: {host}\r\nAuthorization: Bearer {p.token}\r\n"
                        f"Content-Type: text/csv\r\nContent-Length: {16 * 1024 * 1024 + 1}\r\n\r\n".encode())
            self.assertRegex(raw.recv(100).decode(), r"^HTTP/1.1 413 ")
        p.api("log", {"on": True})
        status, answer = p.call("replay", {"log": kept["name"]})
        self.assertEqual((status, answer.get("running")), (409, "log"))
        p.api("log", {"on": False})
        self.assertEqual(p.api("state")["source"], "live")

    def test_9_the_adapter_pulled_and_back(self):
        self.programs.pull_sim()
        self.until(lambda: "adapter lost" in self.text("status"), "the status line says the adapter is gone")
        self.shot("adapter-lost")
        self.programs.start_sim()
        self.until(lambda: "answering" in self.text("status"), "the status line says it answers again", 30)


class TwoPorts(Programs):
    """Two simulators the program lists, and a port it lists but cannot
    open; serve opens the first listed, as the desktop program does."""

    def __init__(self, name, engine, sim_args):
        self.dir = WORK / name
        self.dir.mkdir(parents=True)
        self.sim_args = sim_args
        if WINE_PORTS:
            self.link, other_link = Path(SIM_LINK), Path(WINE_PORTS[1])
            self.names = ["Communications Port (%s)" % n for n in (PORT_NAME, WINE_PORTS[0], WINE_PORTS[2])]
            env = {}
        else:
            self.link, other_link, gone = (self.dir / n for n in ("ecu-a", "ecu-b", "ecu-gone"))
            self.names = ["(%s)" % p for p in (self.link, other_link, gone)]
            env = {"DASHVANE_TEST_PORTS": ":".join(str(p) for p in (self.link, other_link, gone))}
        self.start_sim()
        # The other ECU has a fault lamp lit: the page shows whose values it has.
        self.other = self.start_sim(other_link, ["--engine", "16v", "--scenario", "idle", "--ram-errors", "0x10,0,0"],
                                    "other")
        self.serve(["--engine", engine], env)
        self.url = wait_for(lambda: self.read_url(), 90 if PORT_NAME else 30, "the server's URL")
        self.token = re.search(r"token=([0-9a-f]+)", self.url).group(1)
        self.base = self.url.split("/?")[0]

    def stop(self):
        super().stop()
        if self.other.poll() is None:
            self.other.terminate()
            self.other.wait(15)


class WorkshopPagePorts(Page):
    """The port chosen from the selector, followed by a second tab."""

    engine = "16v-na"
    sim_args = ["--engine", "16v", "--scenario", "idle"]

    @classmethod
    def setUpClass(cls):
        cls.programs = TwoPorts.__new__(TwoPorts)
        cls.programs.sim = cls.programs.server = None
        cls.programs.other = subprocess.Popen(["true"])
        cls.addClassCleanup(lambda: cls.programs.stop())
        cls.programs.__init__("ports", cls.engine, cls.sim_args)
        cls.driver = browser()
        cls.addClassCleanup(cls.driver.quit)
        cls.driver.get(cls.programs.url)

    def choose(self, name):
        Select(self.driver.find_element(By.ID, "port")).select_by_value(name)

    def selected(self):
        return self.js("return document.getElementById('port').value")

    def test_the_port_chosen_from_the_selector(self):
        first, other, broken = self.programs.names
        self.until(lambda: "answering" in self.text("status"), "the first port's ECU answers")
        self.until(lambda: set(self.programs.names) <= set(
            self.js("return Array.from(document.getElementById('port').options).map(o => o.value)")),
            "the ports listed in the selector")
        self.assertEqual(self.selected(), first)
        self.assertEqual(self.js("return state.server.errors"), [0, 0, 0])
        page = self.driver.current_window_handle
        self.driver.switch_to.new_window("tab")
        self.driver.get(self.programs.url)
        second = self.driver.current_window_handle
        self.until(lambda: self.selected() == first, "the second tab on the first port")
        self.driver.switch_to.window(page)

        self.choose(other)
        self.until(lambda: self.js("return state.server.port") == other and
                   self.js("return state.server.errors") == [16, 0, 0] and "answering" in self.text("status"),
                   "the values from the other port's ECU", 30)
        # What the page shows is what the server's ticks from that port said.
        ticks = [t for t in self.programs.api("history")["ticks"] if t.get("port") == other]
        self.assertIn(self.page_now("revs"), [t["values"]["revs"] for t in ticks[-6:]])
        self.assertEqual(self.text("message"), "")
        self.shot("ports")
        self.driver.switch_to.window(second)
        self.until(lambda: self.selected() == other, "the second tab follows the port in use")
        self.driver.switch_to.window(page)

        self.choose(broken)
        self.until(lambda: self.text("message").startswith("cannot open "), "the refusal in the red line", 30)
        self.assertEqual(self.text("message").count("\n"), 0)
        self.until(lambda: self.selected() == "" and "no port open" in self.text("status"), "no port open")
        self.shot("port-refused")
        self.choose(other)
        self.until(lambda: self.selected() == other and "answering" in self.text("status") and
                   self.text("message") == "", "another port picked after the refusal", 30)
        self.driver.switch_to.window(second)
        self.driver.close()
        self.driver.switch_to.window(page)


class WorkshopPage20V(Page):
    """The 20V Turbo's identification, woken at any rate where Wine cannot
    make 5 baud."""

    engine = "20v-turbo"
    sim_args = ["--engine", "20v-turbo"] + (["--wake-any-rate"] if PORT_NAME else [])

    def test_identification_as_text(self):
        self.tab("ecu")
        self.until(lambda: "ID response:" in self.text("identification"), "the identification", 60)
        self.assertRegex(self.text("identification"), r"block [0-9a-f]{2} \(\d+ bytes\): ")
        self.assertFalse(self.driver.find_element(By.CSS_SELECTOR, "#faults-read").is_enabled())
        self.shot("ecu")


if __name__ == "__main__":
    shutil.rmtree(WORK, ignore_errors=True)
    WORK.mkdir(parents=True)
    result = unittest.main(exit=False, verbosity=2).result
    failed = len(result.failures) + len(result.errors)
    print(f"{result.testsRun - failed} passed, {failed} failed")
    sys.exit(1 if failed else 0)
