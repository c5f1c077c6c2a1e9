"""The recorder's page in a real browser: Debian's chromium, headless, driven
through selenium against `cardsim adc8log ...` on 127.0.0.1. The values on
the page against the CSV of the same sweep, the simulated inputs changing
under it, a converter that never answers, a restarted recorder, and the
outputs switched from the page with a login (and refused without)."""

import base64
import crypt
import json
import os
import shutil
import socket
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "network"))
from servers import CARDSIM, SOURCE, Scene, free_port, port_open, stop, wait_until  # noqa: E402

from selenium import webdriver  # noqa: E402
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

ARTIFACTS = os.environ.get("ADC8_ARTIFACTS", tempfile.gettempdir())
USER, PASSWORD = "operator", "s3cret-for-the-test"


def browser(test, width=1280, height=800, login=None):
    """A headless chromium with a profile of its own, closed at the end."""
    profile = tempfile.mkdtemp(prefix="adc8-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=%d,%d" % (width, height)]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium refuses to run as root with its sandbox
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    test.addCleanup(shutil.rmtree, profile, True)
    test.addCleanup(driver.quit)
    if login:
        # The login on every request of the page, its event stream included.
        token = base64.b64encode(("%s:%s" % login).encode()).decode()
        driver.execute_cdp_cmd("Network.enable", {})
        driver.execute_cdp_cmd("Network.setExtraHTTPHeaders", {"headers": {"Authorization": "Basic " + token}})
    return driver


def console_errors(driver):
    return [entry for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def snapshot(driver):
    """What the page shows, read at one instant."""
    return driver.execute_script("""
        const text = (id) => document.getElementById(id).textContent;
        return {
          time: text("time"), sweeps: text("sweeps"), connection: text("connection"),
          values: Array.from(document.querySelectorAll(".value")).map((v) => v.textContent),
          inputs: [1, 2, 3].map((n) => text("din" + n)),
          outputs: [1, 2].map((n) => text("dout" + n)),
          points: page.charts.size ? page.charts.get(0).rows.length : 0,
          buttons: document.querySelectorAll("button").length,
        };""")


def write_inputs(path, counts, din):
    with open(path + ".new", "w") as file:
        file.write("".join("%d %d\n" % item for item in counts.items()) + "din %d\n" % din)
    os.replace(path + ".new", path)


def post(port, path, body, headers):
    request = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=body.encode(), method="POST",
                                     headers=headers)
    try:
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read().decode()


class PageScene(Scene):
    def __init__(self, test, data_file):
        super().__init__(test)
        shutil.copy(os.path.join(SOURCE, "examples", data_file), self.directory)
        self.port = free_port()

    def recorder_of(self, program, cardsim_options, options):
        process = self.start([CARDSIM] + cardsim_options + ["adc8log", program, "--listen",
                                                             "127.0.0.1:%d" % self.port] + options, "recorder.log")
        wait_until(lambda: port_open(self.port) or process.poll() is not None, 10, "the recorder's page")
        if process.poll() is not None:
            raise AssertionError("the recorder ended: " + self.read("recorder.log"))
        return process


class PageTest(unittest.TestCase):
    def test_page_shows_the_csv_values_follows_the_inputs_and_charts_them(self):
        scene = PageScene(self, "VOLTDIO.DAT")
        inputs = scene.path("inputs.txt")
        write_inputs(inputs, {0: 1000, 1: 2000, 2: 3000}, 0b001)
        scene.recorder_of("voltdio", ["--inputs", inputs],
                          ["--interval", "100ms", "--output", "rows.csv", "--quiet"])
        driver = browser(self)
        driver.get("http://127.0.0.1:%d/" % scene.port)
        wait_until(lambda: snapshot(driver)["connection"] == "live", 10, "the event stream")

        # The values of one sweep against the CSV row of the same time, each
        # in the program's display form.
        shown = wait_until(lambda: (lambda s: s if s["time"] != "-" else None)(snapshot(driver)), 10, "a sweep")
        rows = wait_until(lambda: [line.split(",") for line in scene.read("rows.csv").splitlines()
                                   if line.startswith(shown["time"] + ",")], 5, "the CSV row of the page's sweep")
        self.assertEqual(shown["values"], ["%6.2f" % float(field) for field in rows[0][1:9]])
        self.assertEqual(shown["inputs"], ["HIGH", "LOW", "LOW"])
        self.assertEqual(shown["outputs"], ["LOW", "LOW"])
        self.assertEqual(shown["buttons"], 0)

        # A change of the simulated inputs is on the page within a second.
        before = snapshot(driver)
        write_inputs(inputs, {0: 4000, 1: 2000, 2: 3000}, 0b110)
        changed_at = time.monotonic()
        after = wait_until(lambda: (lambda s: s if s["values"][0] != before["values"][0]
                                    and s["inputs"] == ["LOW", "HIGH", "HIGH"] else None)(snapshot(driver)),
                           2, "the changed inputs on the page")
        self.assertLess(time.monotonic() - changed_at, 1.0)
        wait_until(lambda: snapshot(driver)["points"] > after["points"] + 1, 5, "the chart's new points")

        # Usable on a phone's width: nothing wider than the screen.
        driver.save_screenshot(os.path.join(ARTIFACTS, "page-1280x800.png"))
        driver.set_window_size(390, 844)
        self.assertLessEqual(driver.execute_script("return document.documentElement.scrollWidth"),
                             driver.execute_script("return window.innerWidth"))
        self.assertEqual(console_errors(driver), [])

    def test_a_stuck_converter_shows_dashes(self):
        scene = PageScene(self, "MVMETER.DAT")
        scene.recorder_of("mvmeter", ["--stuck"], ["--channels", "0", "--interval", "100ms", "--quiet"])
        driver = browser(self)
        driver.get("http://127.0.0.1:%d/" % scene.port)
        wait_until(lambda: snapshot(driver)["values"] == ["----"], 10, "the dashes of a failed reading")
        self.assertEqual(console_errors(driver), [])

    def test_the_page_picks_up_a_restarted_recorder_by_itself(self):
        scene = PageScene(self, "VOLTDIO.DAT")
        options = ["--input=0=1000", "--input=1=1000"], ["--channels", "0,1", "--interval", "100ms", "--quiet"]
        first = scene.recorder_of("voltdio", *options)
        driver = browser(self)
        driver.get("http://127.0.0.1:%d/" % scene.port)
        wait_until(lambda: int(snapshot(driver)["sweeps"] or 0) >= 20, 10, "20 sweeps on the page")
        stop(first)
        wait_until(lambda: snapshot(driver)["connection"] != "live", 5, "the page noticing the lost recorder")
        scene.recorder_of("voltdio", *options)
        wait_until(lambda: (lambda s: s["connection"] == "live" and 0 < int(s["sweeps"]) < 20)(snapshot(driver)),
                   10, "the page following the new recorder")
        # The console shows the refused reconnects while it was away, nothing else.
        self.assertEqual([e for e in console_errors(driver) if "ERR_CONNECTION_REFUSED" not in e["message"]], [])

    def test_outputs_switch_from_the_page_only_with_control_and_a_login(self):
        scene = PageScene(self, "VOLTDIO.DAT")
        config = scene.path("web.yml")
        with open(config, "w") as file:
            file.write("basic_auth_users:\n  %s: '%s'\n" % (USER, crypt.crypt(PASSWORD, crypt.mksalt(crypt.METHOD_BLOWFISH))))
        trace = scene.path("trace.txt")
        scene.recorder_of("voltdio", ["--input=0=1000", "--trace", trace],
                          ["--channels", "0", "--interval", "100ms", "--quiet", "--control", "--web-config", config])
        driver = browser(self, login=(USER, PASSWORD))
        driver.get("http://127.0.0.1:%d/" % scene.port)
        wait_until(lambda: snapshot(driver)["buttons"] == 2 and snapshot(driver)["outputs"] == ["LOW", "LOW"], 10,
                   "the output buttons")
        trace_size = os.path.getsize(trace)
        driver.find_element(By.ID, "switch1").click()
        wait_until(lambda: snapshot(driver)["outputs"] == ["HIGH", "LOW"], 5, "output 1 HIGH on the page")

        # Output 1 HIGH: bit 5 of the control word clear, output 2 (bit 4) still LOW.
        def switched_in_trace():
            with open(trace) as file:
                file.seek(trace_size)
                return any(line.split()[1:3] == ["outw", "0x100"] and int(line.split()[3], 16) & 0x30 == 0x10
                           for line in file if len(line.split()) == 4)
        wait_until(switched_in_trace, 5, "the switch in cardsim's trace")

        # The right login from another site's page is refused, and nothing switches.
        token = base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()
        status, _ = post(scene.port, "/api/v1/outputs/2", "high",
                         {"Authorization": "Basic " + token, "Origin": "http://attacker.example"})
        self.assertEqual(status, 403)
        status, _ = post(scene.port, "/api/v1/outputs/2", "high", {"Authorization": "Basic " + token})
        self.assertEqual(status, 403)  # neither Origin nor Referer
        self.assertEqual(snapshot(driver)["outputs"], ["HIGH", "LOW"])
        self.assertEqual(console_errors(driver), [])

    def test_without_a_login_there_is_no_button_and_a_forged_post_is_refused(self):
        scene = PageScene(self, "VOLTDIO.DAT")
        scene.recorder_of("voltdio", ["--input=0=1000"], ["--channels", "0", "--interval", "100ms", "--quiet",
                                                          "--control"])
        driver = browser(self)
        driver.get("http://127.0.0.1:%d/" % scene.port)
        wait_until(lambda: snapshot(driver)["outputs"] == ["LOW", "LOW"], 10, "the outputs on the page")
        self.assertEqual(snapshot(driver)["buttons"], 0)
        origin = "http://127.0.0.1:%d" % scene.port
        status, _ = post(scene.port, "/api/v1/outputs/1", "high", {"Origin": origin})
        self.assertEqual(status, 403)
        # Three sweeps later: the refused switch did not come late either.
        def latest():
            with urllib.request.urlopen(origin + "/api/v1/latest", timeout=5) as answer:
                return json.load(answer)
        sweeps = latest()["sweeps"]
        wait_until(lambda: latest()["sweeps"] >= sweeps + 3, 5, "three more sweeps")
        self.assertEqual(latest()["digital_outputs"], [False, False])


def open_stream(port):
    """An /events request on a raw socket: the socket and the status line."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=5)
    connection.sendall(b"GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n")
    status = b""
    while b"\r\n" not in status:
        status += connection.recv(1)
    return connection, status.split(b" ")[1].decode()


class EventStreamTest(unittest.TestCase):
    def test_streams_carry_at_most_ten_events_a_second_and_32_at_a_time(self):
        scene = PageScene(self, "VOLTDIO.DAT")
        scene.recorder_of("voltdio", ["--input=0=1000"], ["--channels", "0", "--interval", "0", "--quiet"])
        streams = []
        self.addCleanup(lambda: [stream.close() for stream in streams])
        first, status = open_stream(scene.port)
        streams.append(first)
        self.assertEqual(status, "200")
        received, started = b"", time.monotonic()
        while time.monotonic() - started < 1.0:
            received += first.recv(65536)
        events = received.count(b"data: ")
        self.assertGreaterEqual(events, 5)
        self.assertLessEqual(events, 12)  # ten a second and the first at once

        while len(streams) < 32:
            stream, status = open_stream(scene.port)
            streams.append(stream)
            self.assertEqual(status, "200")
        refused, status = open_stream(scene.port)
        refused.close()
        self.assertEqual(status, "503")
        streams.pop().close()
        wait_until(lambda: (lambda s: (s[0].close(), s[1] == "200")[1])(open_stream(scene.port)), 5,
                   "a stream again once one was closed")


if __name__ == "__main__":
    unittest.main()
