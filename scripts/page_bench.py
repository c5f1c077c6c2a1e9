"""adc8log's live page, for scripts/bench.py:

- the page's weight: its own files (tools/adc8log/web) and, apart, the
  chart library it serves from the system;
- the time from a sweep to the browser's event: a headless chromium follows
  /events at --interval 100ms, each event's arrival against the sweep's
  time (p50, p99; target 100 ms);
- the recorder's processor use at --interval 100ms with 10 pages open in
  the browser against none (target: at most 2 points more);
- the recorder's memory (RSS) at --interval 0 with --history 24h, sampled
  over a shortened while (--page-seconds, default 60 s instead of ten
  minutes), and with --history 10s, whose 4000 slots fill in seconds and then
  turn over: both must stay flat.

The browser part runs in the system's python3, where Debian's selenium is."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from network_bench import _servers, cpu_seconds, percentile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
WEB = os.path.join(ROOT, "tools", "adc8log", "web")
CHARTS = "/usr/share/javascript/dygraphs"
SYSTEM_PYTHON = "/usr/bin/python3"


def page_weight():
    own = {name: os.path.getsize(os.path.join(WEB, name)) for name in ("index.html", "page.css", "page.js")}
    charts = sum(os.path.getsize(os.path.join(CHARTS, name)) for name in ("dygraph.min.js", "dygraph.min.css")
                 if os.path.exists(os.path.join(CHARTS, name)))
    print("  page weight: own files %d bytes (%s); the chart library apart: %d bytes"
          % (sum(own.values()), ", ".join("%s %d" % item for item in own.items()), charts), flush=True)


class Recorder:
    def __init__(self, servers, bin_dir, directory, options, address="127.0.0.1"):
        self.servers = servers
        self.port = servers.free_port()
        self.process = subprocess.Popen(
            [os.path.join(bin_dir, "cardsim"), "adc8log", "voltmtr", "--quiet", "--listen",
             "%s:%d" % (address, self.port)] + options, cwd=directory, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        servers.wait_until(lambda: servers.port_open(self.port), 10, "the recorder's page")

    def close(self):
        self.servers.stop(self.process)


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    profile = tempfile.mkdtemp(prefix="adc8-bench-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--window-size=1280,800",
                 # Pages in background tabs are followed as in the front one.
                 "--disable-background-timer-throttling", "--disable-renderer-backgrounding"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    return driver, profile


def event_latency(servers, bin_dir, directory, seconds):
    recorder = Recorder(servers, bin_dir, directory, ["--interval", "100ms"])
    driver, profile = browser()
    try:
        driver.get("http://127.0.0.1:%d/" % recorder.port)
        # Beside the page: a stream of its own noting each event's arrival
        # against its sweep's time (the tick's, ms since the epoch).
        driver.execute_script("""
            window.benchDelays = [];
            const source = new EventSource("events");
            source.onmessage = (event) => {
              const data = JSON.parse(event.data);
              window.benchDelays.push(Date.now() - data.time_ms);
            };""")
        time.sleep(seconds)
        delays = driver.execute_script("return window.benchDelays")[2:]
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
        recorder.close()
    p50, p99 = percentile(delays, 0.5), percentile(delays, 0.99)
    print("  sweep to browser event at --interval 100ms: %d events, p50 %d ms, p99 %d ms (target <= 100: %s)"
          % (len(delays), p50, p99, "met" if p99 <= 100 else "MISSED"), flush=True)


def cpu_with_pages(servers, bin_dir, directory, seconds, pages):
    # A browser holds at most 6 connections to one host, and each page's
    # event stream keeps one: each page is opened at an address of its own
    # on the loopback network (127.0.0.2, 127.0.0.3, ...).
    recorder = Recorder(servers, bin_dir, directory, ["--interval", "100ms"], address="0.0.0.0")
    driver, profile = browser() if pages else (None, None)
    try:
        if driver:
            for n in range(pages):
                if n:
                    driver.switch_to.new_window("tab")
                driver.get("http://127.0.0.%d:%d/" % (n + 2, recorder.port))
            servers.wait_until(lambda: all(driver.switch_to.window(handle) or driver.execute_script(
                "return document.getElementById('connection').textContent") == "live"
                for handle in driver.window_handles), 20, "every page live")
        time.sleep(1.0)
        before, started = cpu_seconds(recorder.process.pid), time.monotonic()
        time.sleep(seconds)
        return 100 * (cpu_seconds(recorder.process.pid) - before) / (time.monotonic() - started)
    finally:
        if driver:
            driver.quit()
            shutil.rmtree(profile, ignore_errors=True)
        recorder.close()


def memory_over(servers, bin_dir, directory, history, seconds):
    recorder = Recorder(servers, bin_dir, directory, ["--interval", "0", "--history", history])
    samples = []
    try:
        started = time.monotonic()
        while time.monotonic() - started < seconds:
            time.sleep(min(5.0, seconds / 12))
            samples.append(servers.rss_kib(recorder.process.pid))
    finally:
        recorder.close()
    return samples


def page_figures(bin_dir, seconds):
    servers = _servers(bin_dir)
    directory = tempfile.mkdtemp(prefix="adc8log-page-bench-")
    try:
        shutil.copy(os.path.join(ROOT, "examples", "voltmtr.dat"), directory)
        page_weight()
        event_latency(servers, bin_dir, directory, 10.0)
        without = cpu_with_pages(servers, bin_dir, directory, 10.0, 0)
        with_pages = cpu_with_pages(servers, bin_dir, directory, 10.0, 10)
        print("  CPU at --interval 100ms: %.2f %% without a page, %.2f %% with 10 pages open (%+.2f points; "
              "target <= 2: %s)" % (without, with_pages, with_pages - without,
                                    "met" if with_pages - without <= 2 else "MISSED"), flush=True)
        for history in ("24h", "10s"):
            samples = memory_over(servers, bin_dir, directory, history, seconds)
            later = samples[len(samples) // 3:]
            print("  RSS at --interval 0 --history %s over %g s: %d KiB after %g s, %d KiB at the end, "
                  "%d..%d KiB over the last two thirds (spread %d KiB)"
                  % (history, seconds, samples[0], seconds / 12, samples[-1], min(later), max(later),
                     max(later) - min(later)), flush=True)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def run_page_figures(bin_dir, seconds=60.0):
    """From bench.py, in whichever python: the figures in the system's one."""
    if not (os.path.exists(SYSTEM_PYTHON) and shutil.which("chromium") and shutil.which("chromedriver")):
        print("adc8log: no chromium, chromium-driver or python3-selenium (scripts/install-deps.sh): "
              "no page figures", file=sys.stderr)
        return
    print("adc8log's live page:", flush=True)
    subprocess.run([SYSTEM_PYTHON, os.path.abspath(__file__), bin_dir, str(seconds)], check=False)


if __name__ == "__main__":
    page_figures(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin")),
                 float(sys.argv[2]) if len(sys.argv) > 2 else 60.0)
