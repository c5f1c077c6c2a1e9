"""adc8log's network outputs under load, for scripts/bench.py:

- 50 scrapes per second on the metrics endpoint while voltmtr's eight
  channels are recorded every 100 ms: the scrapes' latency (p50, p99) and
  the largest lateness of a row, against the same run without scrapes;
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
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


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
        worker = threading.Thread(target=lambda: result.update(during(stop) if during else {}))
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


def scrape_figures(servers, bin_dir, directory, seconds):
    port = servers.free_port()
    options = ["--interval", "100ms", "--listen", "127.0.0.1:%d" % port]
    quiet = recording(servers, bin_dir, directory, options, seconds)

    def scrape(stop):
        latencies = []
        next_at = time.monotonic()
        while not stop.is_set():
            began = time.monotonic()
            with urllib.request.urlopen("http://127.0.0.1:%d/metrics" % port, timeout=5) as response:
                response.read()
            latencies.append(time.monotonic() - began)
            next_at += 1 / 50
            time.sleep(max(0, next_at - time.monotonic()))
        return {"latencies": latencies}

    busy = recording(servers, bin_dir, directory, options, seconds, scrape)
    latencies = sorted(busy["latencies"])
    p99 = latencies[min(len(latencies) - 1, int(0.99 * len(latencies)))]
    print("adc8log metrics: %d scrapes at %.1f/s while recording every 100 ms: latency p50 %.2f ms, p99 %.2f ms; "
          "latest row %.1f ms after its tick (%.1f ms without scrapes), recorder CPU %.1f %% (%.1f %%)"
          % (len(latencies), len(latencies) / seconds, 1000 * statistics.median(latencies), 1000 * p99,
             busy["latest_row_ms"], quiet["latest_row_ms"], busy["cpu_percent"], quiet["cpu_percent"]), flush=True)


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

        def count(stop):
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
