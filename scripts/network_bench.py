"""adc8log's network outputs under load, for scripts/bench.py:

- 50 scrapes per second on the metrics endpoint while voltmtr's eight
  channels are recorded every 100 ms, plain and over TLS, alone and beside
  1,000 silent connections (held open, each one the server closes opened
  again): the scrapes' latency (p50, p99), the largest lateness of a row
  against the same run without scrapes, the recorder's memory;
- the time one scrape takes beside 50, 100, 200, 400 and 1,000 silent
  connections;
- 1,000 sweeps per second (--interval 1ms, a 2 us conversion) published to
  a mosquitto broker on this machine: the messages per second a subscriber
  gets, the recorder's processor use, and the sweeps it had to skip;
- Modbus TCP requests (all 28 input registers) from 4 clients as fast as
  they are answered, while recording every 100 ms: requests per second
  (target 5,000), latency p50 and p99 and the largest lateness of a row; and
  the recorder's processor use while 32 clients poll every 100 ms.

Every server runs on 127.0.0.1 on a free port and is stopped at the end."""

import multiprocessing
import os
import shutil
import socket
import struct
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def _servers(bin_dir):
    os.environ.setdefault("ADC8_BIN", bin_dir)
    os.environ.setdefault("ADC8_SOURCE", ROOT)
    sys.path.insert(0, os.path.join(ROOT, "tests", "network"))
    import servers
    return servers


def cpu_seconds(pid):
    """The processor time of the process and its children that still run
    (cardsim runs the recorder as its child)."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        total = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as children:
                total += sum(cpu_seconds(int(child)) for child in children.read().split())
    except FileNotFoundError:
        return 0.0
    return total


def recording(servers, bin_dir, directory, options, seconds, during=None):
    """Runs cardsim adc8log voltmtr for `seconds` with `during` (a function
    of the stop event) in a thread; the rows' arrivals and the CPU used."""
    rows = os.path.join(directory, "rows-%d.csv" % time.monotonic_ns())
    process = subprocess.Popen([os.path.join(bin_dir, "cardsim"), "--conversion-us", "2", "adc8log", "voltmtr",
                                "--output", rows] + options, cwd=directory, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        servers.wait_until(lambda: os.path.exists(rows), 10, "the recorder's file")
        watch = servers.RowWatch(rows, poll_s=0.001)
        stop = threading.Event()
        result = {}
        worker = threading.Thread(target=lambda: result.update(during(stop, process.pid) if during else {}))
        time.sleep(0.5)
        cpu_before, started = cpu_seconds(process.pid), time.monotonic()
        worker.start()
        time.sleep(seconds)
        cpu = (cpu_seconds(process.pid) - cpu_before) / (time.monotonic() - started)
        stop.set()
        worker.join()
    finally:
        servers.stop(process)
    arrivals = watch.finish()
    result["latest_row_ms"] = 1000 * max(lateness for _, lateness in arrivals[5:])
    result["cpu_percent"] = 100 * cpu
    result["rows"] = len(arrivals)
    result["rows_per_s"] = (len(arrivals) - 1) / (arrivals[-1][0] - arrivals[0][0]).total_seconds()
    return result


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def scrape_once(port, context):
    scheme = "https" if context else "http"
    began = time.monotonic()
    with urllib.request.urlopen("%s://127.0.0.1:%d/metrics" % (scheme, port), timeout=60, context=context) as reply:
        reply.read()
    return time.monotonic() - began


def scraping(servers, port, context, silent, trickle=False):
    """50 scrapes per second for as long as the recording runs, beside
    `silent` silent (or trickling) connections; their latencies and the
    recorder's memory."""
    def scrape(stop, pid):
        crowd = servers.SilentCrowd(port, silent, trickle=trickle) if silent else None
        try:
            latencies = []
            next_at = time.monotonic()
            while not stop.is_set():
                latencies.append(scrape_once(port, context))
                next_at += 1 / 50
                time.sleep(max(0, next_at - time.monotonic()))
            return {"latencies": latencies, "rss_kib": servers.rss_kib(pid),
                    "reopened": crowd.reopened if crowd else 0}
        finally:
            if crowd:
                crowd.stop()
    return scrape


def scrape_figures(servers, bin_dir, directory, seconds):
    servers.make_certificates(directory)
    web = servers.write_web_config(os.path.join(directory, "web.yml"), login=False)
    import ssl
    context = ssl.create_default_context(cafile=os.path.join(directory, "ca.crt"))
    for name, extra, tls in (("plain", [], None), ("TLS", ["--web-config", web], context)):
        port = servers.free_port()
        options = ["--interval", "100ms", "--listen", "127.0.0.1:%d" % port] + extra
        quiet = recording(servers, bin_dir, directory, options, seconds)
        crowds = ((0, False, "alone"), (1000, False, "beside 1,000 silent connections"),
                  (1000, True, "beside 1,000 connections sending a header byte a second"))
        for silent, trickle, beside in crowds:
            busy = recording(servers, bin_dir, directory, options, seconds,
                             scraping(servers, port, tls, silent, trickle))
            latencies = busy["latencies"]
            print("adc8log metrics, %s, %s: %d scrapes at %.1f/s while recording every 100 ms: latency p50 %.2f ms, "
                  "p99 %.2f ms, max %.2f ms; latest row %.1f ms after its tick (%.1f ms without scrapes); "
                  "recorder CPU %.1f %% (%.1f %%), RSS %.1f MiB"
                  % (name, beside + (" (%d reopened)" % busy["reopened"] if silent else ""),
                     len(latencies), len(latencies) / seconds, 1000 * statistics.median(latencies),
                     1000 * percentile(latencies, 0.99), 1000 * max(latencies), busy["latest_row_ms"],
                     quiet["latest_row_ms"], busy["cpu_percent"], quiet["cpu_percent"], busy["rss_kib"] / 1024),
                  flush=True)

    # The table of the issue that brought the event-driven server: silent
    # connections held open and reopened, and what one scrape then takes.
    port = servers.free_port()

    def table(stop, pid):
        rows = []
        for silent in (50, 100, 200, 400, 1000):
            crowd = servers.SilentCrowd(port, silent)
            try:
                time.sleep(0.5)
                took = [scrape_once(port, None) for _ in range(50)]
                rows.append((silent, statistics.median(took), max(took), servers.rss_kib(pid)))
            finally:
                crowd.stop()
        stop.wait()
        return {"table": rows}

    result = recording(servers, bin_dir, directory, ["--interval", "100ms", "--listen", "127.0.0.1:%d" % port],
                       1.0, table)
    print("adc8log metrics beside silent connections (50 scrapes each; held open, reopened when closed):")
    print("  | silent connections | one scrape took (median / max) | recorder RSS |")
    for silent, median, worst, rss in result["table"]:
        print("  | %d | %.2f ms / %.2f ms | %.1f MiB |" % (silent, 1000 * median, 1000 * worst, rss / 1024))
    print("  latest row %.1f ms after its tick" % result["latest_row_ms"], flush=True)


def mqtt_figures(servers, bin_dir, directory, seconds):
    class Scene(servers.Scene):
        def __init__(self):
            self.directory, self.processes = directory, []

    scene = Scene()
    port = servers.free_port()
    try:
        scene.mosquitto(port)
        received = scene.path("received.txt")
        subscriber = scene.subscriber(port, "bench/voltmtr/readings", "received.txt")
        time.sleep(0.5)

        def count(stop, _pid):
            start_lines = _lines(received)
            began = time.monotonic()
            stop.wait()
            return {"messages_per_s": (_lines(received) - start_lines) / (time.monotonic() - began)}

        alone = recording(servers, bin_dir, directory, ["--interval", "1ms"], seconds)
        result = recording(servers, bin_dir, directory, ["--interval", "1ms", "--mqtt", "127.0.0.1:%d" % port,
                                                          "--topic", "bench"], seconds, count)
        servers.stop(subscriber)
    finally:
        for process in scene.processes:
            servers.stop(process)
    print("adc8log mqtt: %.0f sweeps/s recorded at --interval 1ms (%.0f/s without the broker): "
          "%.0f messages/s reached the subscriber; recorder CPU %.1f %% (%.1f %% without); "
          "latest row %.1f ms after its tick (%.1f ms without)"
          % (result["rows_per_s"], alone["rows_per_s"], result["messages_per_s"], result["cpu_percent"],
             alone["cpu_percent"], result["latest_row_ms"], alone["latest_row_ms"]), flush=True)


def modbus_figures(servers, bin_dir, directory, seconds):
    port = servers.free_port()
    options = ["--interval", "100ms", "--modbus", "127.0.0.1:%d" % port]
    request = struct.pack(">HHHBBHH", 1, 0, 6, 1, 4, 0, 28)

    def clients(count, period_s):
        # Each client a process of its own: the row watcher's thread in this
        # one is not held up by the clients' work.
        def client(stop, results):
            latencies = []
            with socket.create_connection(("127.0.0.1", port)) as connection:
                connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                next_at = time.monotonic()
                while not stop.is_set():
                    began = time.monotonic()
                    connection.sendall(request)
                    answer = b""
                    while len(answer) < 9 + 56:
                        answer += connection.recv(200)
                    latencies.append(time.monotonic() - began)
                    if period_s:
                        next_at += period_s
                        time.sleep(max(0, next_at - time.monotonic()))
            results.put(latencies)

        def run(stop):
            done, results = multiprocessing.Event(), multiprocessing.Queue()
            processes = [multiprocessing.Process(target=client, args=(done, results)) for _ in range(count)]
            began = time.monotonic()
            for process in processes:
                process.start()
            stop.wait()
            done.set()
            every = sorted(sum((results.get() for _ in processes), []))
            elapsed = time.monotonic() - began
            for process in processes:
                process.join()
            return {"latencies": every, "requests_per_s": len(every) / elapsed}
        return run

    fast = recording(servers, bin_dir, directory, options, seconds, clients(4, 0))
    latencies = fast["latencies"]
    p99 = latencies[min(len(latencies) - 1, int(0.99 * len(latencies)))]
    print("adc8log modbus: %.0f requests/s from 4 clients (target 5000: %s), latency p50 %.3f ms, p99 %.3f ms; "
          "latest row %.1f ms after its tick at --interval 100ms; recorder CPU %.1f %%"
          % (fast["requests_per_s"], "met" if fast["requests_per_s"] >= 5000 else "MISSED",
             1000 * statistics.median(latencies), 1000 * p99, fast["latest_row_ms"], fast["cpu_percent"]), flush=True)
    polled = recording(servers, bin_dir, directory, options, seconds, clients(32, 0.1))
    quiet = recording(servers, bin_dir, directory, options, seconds)
    print("adc8log modbus: 32 clients polling every 100 ms (%.0f requests/s): recorder CPU %.2f %% (%.2f %% "
          "without clients), latest row %.1f ms after its tick (%.1f ms without)"
          % (polled["requests_per_s"], polled["cpu_percent"], quiet["cpu_percent"], polled["latest_row_ms"],
             quiet["latest_row_ms"]), flush=True)


def _lines(path):
    try:
        with open(path, "rb") as file:
            return file.read().count(b"\n")
    except FileNotFoundError:
        return 0


def network_figures(bin_dir, seconds=10.0):
    if not (shutil.which("mosquitto", path="/usr/sbin:" + os.environ["PATH"]) and shutil.which("mosquitto_sub")):
        print("adc8log: no mosquitto here (scripts/install-deps.sh): no MQTT figures", file=sys.stderr)
    servers = _servers(bin_dir)
    directory = tempfile.mkdtemp(prefix="adc8log-bench-")
    try:
        shutil.copy(os.path.join(ROOT, "examples", "voltmtr.dat"), directory)
        scrape_figures(servers, bin_dir, directory, seconds)
        modbus_figures(servers, bin_dir, directory, seconds)
        if shutil.which("mosquitto", path="/usr/sbin:" + os.environ["PATH"]):
            os.environ["PATH"] = "/usr/sbin:" + os.environ["PATH"]
            mqtt_figures(servers, bin_dir, directory, seconds)
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    network_figures(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin")))
