"""The recorder on the simulated card and the real servers around it, all on
127.0.0.1 and free ports, each process stopped by whoever started it."""

import contextlib
import datetime
import getpass
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import urllib.parse
import urllib.request

BIN = os.environ["ADC8_BIN"]
SOURCE = os.environ["ADC8_SOURCE"]
CARDSIM = os.path.join(BIN, "cardsim")

# The starter calibration of rtdtemp (examples/PT100.DAT): 0.035 ohm per
# count and 60 ohm at count 0, then the Pt100 curve of the program.
PT100_CURVE = (-247.545, 2.40341, 0.000614993, 1.0825e-06)


def pt100_celsius(count):
    ohms = 0.035 * count + 60
    a0, a1, a2, a3 = PT100_CURVE
    return a0 + a1 * ohms + a2 * ohms ** 2 + a3 * ohms ** 3


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.05)
    raise AssertionError("gave up waiting: " + what)


def port_open(port, host="127.0.0.1"):
    with contextlib.suppress(OSError), socket.create_connection((host, port), timeout=0.2):
        return True
    return False


def stop(process, timeout=10):
    """SIGTERM, then SIGKILL after timeout; returns the exit status."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


class Scene:
    """A scratch folder with rtdtemp's starter calibration, and the processes
    started in it, stopped again at the end whatever happened."""

    def __init__(self, test):
        self.directory = tempfile.mkdtemp(prefix="adc8log-net-")
        shutil.copy(os.path.join(SOURCE, "examples", "PT100.DAT"), self.directory)
        self.processes = []
        test.addCleanup(self.close)

    def path(self, name):
        return os.path.join(self.directory, name)

    def start(self, arguments, log):
        with open(self.path(log), "ab") as out:
            process = subprocess.Popen(arguments, cwd=self.directory, stdin=subprocess.DEVNULL, stdout=out,
                                       stderr=subprocess.STDOUT)
        self.processes.append(process)
        return process

    def read(self, name):
        with open(self.path(name), encoding="utf-8", errors="replace") as file:
            return file.read()

    def close(self):
        for process in reversed(self.processes):
            stop(process)
        shutil.rmtree(self.directory, ignore_errors=True)

    # The recorder: rtdtemp's readings of fixed inputs on the simulated card.
    def recorder(self, inputs, options, log="recorder.log"):
        arguments = [CARDSIM] + ["--input=%d=%d" % (channel, count) for channel, count in inputs.items()]
        return self.start(arguments + ["adc8log", "rtdtemp"] + options, log)

    def mosquitto(self, port, extra="", log="mosquitto.log"):
        config = self.path("mosquitto-%d.conf" % port)
        with open(config, "w") as file:
            # As the user running the test, which owns the scratch folder
            # (as root, mosquitto would otherwise become its own user).
            file.write("listener %d 127.0.0.1\npersistence false\nuser %s\n%s"
                       % (port, getpass.getuser(), extra or "allow_anonymous true\n"))
        process = self.start(["mosquitto", "-c", config], log)
        wait_until(lambda: port_open(port), 10, "mosquitto on port %d" % port)
        return process

    def subscriber(self, port, topic, log, extra=()):
        """mosquitto_sub printing 'topic payload' lines into the file log."""
        process = self.start(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(port), "-t", topic, "-v", "-q", "1"]
                             + list(extra), log)
        return process


def csv_rows(text):
    """(time, [values]) of each whole row of the recorder's CSV."""
    rows = []
    for line in text.splitlines()[1:]:
        fields = line.split(",")
        rows.append((datetime.datetime.fromisoformat(fields[0]), [float(f) if f else None for f in fields[1:]]))
    return rows


class RowWatch:
    """Reads the CSV as it grows, noting when each row arrives: a row that
    comes later than its tick by more than `late_after` seconds is late."""

    def __init__(self, path, poll_s=0.01):
        self.path = path
        self.poll_s = poll_s
        self.arrivals = []  # (row time, seconds after the row time it was seen)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        seen = b""
        while not self._stop.is_set():
            with contextlib.suppress(FileNotFoundError), open(self.path, "rb") as file:
                data = file.read()
                now = time.time()
                for line in data[len(seen):].split(b"\n")[:-1]:
                    if line and not line.startswith(b"time"):
                        stamp = datetime.datetime.fromisoformat(line.split(b",")[0].decode())
                        self.arrivals.append((stamp, now - stamp.timestamp()))
                seen = data[:data.rfind(b"\n") + 1]
            time.sleep(self.poll_s)

    def finish(self):
        self._stop.set()
        self._thread.join()
        return self.arrivals


def assert_rows_on_time(test, arrivals, interval, late_after):
    """Every tick has its row, each in time."""
    test.assertGreater(len(arrivals), 2)
    for (earlier, _), (later, _) in zip(arrivals, arrivals[1:]):
        test.assertAlmostEqual((later - earlier).total_seconds(), interval, delta=interval / 2,
                               msg="a gap in the rows at %s" % later)
    latest = max(arrivals, key=lambda arrival: arrival[1])
    test.assertLess(latest[1], late_after, "the row of %s came %.3f s late" % latest)


def http_get(port, path, timeout=10):
    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=timeout) as response:
        return response.status, response.read().decode()


def prometheus_query(port, query):
    url = "http://127.0.0.1:%d/api/v1/query?query=%s" % (port, urllib.parse.quote(query))
    with urllib.request.urlopen(url, timeout=10) as response:
        answer = json.load(response)
    assert answer["status"] == "success", answer
    return answer["data"]["result"]


def openssl(*arguments, cwd):
    subprocess.run(["openssl"] + list(arguments), cwd=cwd, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def make_certificates(directory):
    """A CA, a server certificate for 127.0.0.1, ::1 and localhost, one of
    the same CA for another name, a client certificate of that CA and one of
    another CA, all in `directory`: ca.crt, other-ca.crt, server.crt/.key,
    elsewhere.crt/.key (for broker.elsewhere), client.crt/.key,
    stranger.crt/.key."""
    def authority(name):
        openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", name + ".key", "-out", name + ".crt", "-subj", "/CN=" + name, "-days", "2", cwd=directory)

    def signed(name, authority_name, extensions):
        with open(os.path.join(directory, name + ".ext"), "w") as file:
            file.write(extensions + "\n")
        openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name, cwd=directory)
        openssl("x509", "-req", "-in", name + ".csr", "-CA", authority_name + ".crt", "-CAkey",
                authority_name + ".key", "-CAcreateserial", "-out", name + ".crt", "-days", "2", "-extfile",
                name + ".ext", cwd=directory)

    authority("ca")
    authority("other-ca")
    signed("server", "ca", "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\nextendedKeyUsage=serverAuth")
    signed("elsewhere", "ca", "subjectAltName=DNS:broker.elsewhere\nextendedKeyUsage=serverAuth")
    signed("client", "ca", "extendedKeyUsage=clientAuth")
    signed("stranger", "other-ca", "extendedKeyUsage=clientAuth")


# "secret", as htpasswd -B makes it; a login of the web configurations below.
SECRET_HASH = "$2y$10$Mttl1uNcirHheJINGs0sA.5hSLA5cNhDA8AL02TNaOTHnwJQuYjAC"


def write_web_config(path, tls=True, login=True, client_auth=None):
    lines = []
    if tls:
        lines += ["tls_server_config:", "  cert_file: server.crt", "  key_file: server.key"]
        if client_auth:
            lines += ["  client_auth_type: " + client_auth, "  client_ca_file: ca.crt"]
    if login:
        lines += ["basic_auth_users:", "  prometheus: " + SECRET_HASH]
    with open(path, "w") as file:
        file.write("\n".join(lines) + "\n")
    return path


class SilentCrowd:
    """`count` connections that send nothing, from loopback addresses
    127.0.0.2 on, `per_address` from each; one the server closes is opened
    again at once, until stop(). `trickle`: each sends the start of a
    request, then a byte of a header every second, never ending it. The
    crowd runs in a process of its own, so that its thousand sockets never
    hold up the test's own threads (the row watch, the scrapes)."""

    def __init__(self, port, count, per_address=90, host="127.0.0.1", trickle=False):
        import multiprocessing
        context = multiprocessing.get_context("fork")
        self._reopened = context.Value("l", 0)
        self._stop = context.Event()
        ready = context.Event()
        self._process = context.Process(target=_crowd, daemon=True,
                                        args=(port, count, per_address, host, trickle, self._reopened, self._stop,
                                              ready))
        self._process.start()
        ready.wait(30)

    @property
    def reopened(self):
        return self._reopened.value

    def stop(self):
        self._stop.set()
        self._process.join(10)
        if self._process.is_alive():
            self._process.kill()
            self._process.join()


def _crowd(port, count, per_address, host, trickle, reopened, stop, ready):
    import select
    sockets = {}

    def open_one(index):
        connection = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        connection.bind(("127.0.0.%d" % (2 + index // per_address), 0))
        with contextlib.suppress(OSError):
            connection.connect((host, port))
        connection.setblocking(False)
        if trickle:
            with contextlib.suppress(OSError):
                connection.send(b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: ", socket.MSG_NOSIGNAL)
        sockets[connection.fileno()] = (connection, index)
        poller.register(connection.fileno(), select.POLLIN)

    poller = select.poll()
    for index in range(count):
        open_one(index)
    ready.set()
    next_byte = time.monotonic() + 1
    while not stop.is_set():
        if trickle and time.monotonic() >= next_byte:
            next_byte += 1
            for connection, _ in sockets.values():
                with contextlib.suppress(OSError):
                    connection.send(b"a", socket.MSG_NOSIGNAL)
        for fd, _ in poller.poll(50):
            connection, index = sockets[fd]
            try:
                data = connection.recv(4096)
            except (BlockingIOError, InterruptedError):
                continue
            except OSError:
                data = b""
            if not data:
                poller.unregister(fd)
                del sockets[fd]
                connection.close()
                with reopened.get_lock():
                    reopened.value += 1
                open_one(index)
    for connection, _ in sockets.values():
        connection.close()


def rss_kib(pid):
    """The resident memory of the process and its children (cardsim runs
    the recorder as its child)."""
    total = 0
    with contextlib.suppress(FileNotFoundError):
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as children:
                total += sum(rss_kib(int(child)) for child in children.read().split())
    return total
