"""Peers that misbehave on the metrics endpoint: other paths and methods, a
huge header, a huge body, pipelined requests, a crowd of connections that
send nothing, peers that trickle their headers, stop a TLS handshake
halfway or never read. Each is answered or closed within the server's
limits, a scrape stays quick, the recorder's memory stays bounded and the
rows keep their ticks."""

import base64
import socket
import ssl
import threading
import time
import unittest

from servers import (RowWatch, Scene, SilentCrowd, assert_rows_on_time, free_port, http_get, make_certificates,
                     port_open, rss_kib, wait_until, write_web_config)

INPUTS = {0: 1000, 1: 2000}
IDLE_TIMEOUT_S = 10  # the server's, as the manual gives it


def answer_or_close(connection, timeout=10):
    """The first bytes the server sends back, b"" when it just closes."""
    connection.settimeout(timeout)
    try:
        return connection.recv(64)
    except ConnectionResetError:
        return b""


def raw(port, request, read_all=True):
    """What the server sends back to `request` until it closes."""
    with socket.create_connection(("127.0.0.1", port)) as connection:
        try:
            connection.sendall(request)
        except (BrokenPipeError, ConnectionResetError):
            pass  # closed before it was all sent
        connection.settimeout(5)
        reply = b""
        try:
            while True:
                data = connection.recv(65536)
                if not data or not read_all:
                    return reply + data
                reply += data
        except (ConnectionResetError, socket.timeout):
            return reply


def read_to_close(connection, timeout):
    """Whether the server closes the connection within `timeout`, its
    answers read and thrown away."""
    connection.setblocking(True)
    connection.settimeout(timeout)
    try:
        while connection.recv(1 << 20):
            pass
    except ConnectionResetError:
        pass
    except socket.timeout:
        return False
    return True


def timed_scrape(port, context=None):
    began = time.monotonic()
    if context is None:
        status, text = http_get(port, "/metrics")
    else:
        import urllib.request
        with urllib.request.urlopen("https://127.0.0.1:%d/metrics" % port, timeout=10, context=context) as reply:
            status, text = reply.status, reply.read().decode()
    assert status == 200 and "adc8_temperature_celsius" in text, (status, text[:200])
    return time.monotonic() - began


def watched_recorder(scene, port, listen_options=()):
    """The recorder at 100 ms with its endpoint on `port`, once its endpoint
    answers and its first row is in: the recorder and the watch of its rows."""
    recorder = scene.recorder(INPUTS, ["--channels", "0,1", "--interval", "100ms", "--output", "rows.csv",
                                       "--listen", "127.0.0.1:%d" % port] + list(listen_options))
    wait_until(lambda: port_open(port), 10, "the metrics endpoint")
    watch = RowWatch(scene.path("rows.csv"))
    wait_until(lambda: watch.arrivals, 10, "the first row")
    return recorder, watch


class MetricsBadPeersTest(unittest.TestCase):
    def test_bad_peers_are_answered_or_closed_and_the_rows_keep_their_ticks(self):
        scene = Scene(self)
        port = free_port()
        recorder, watch = watched_recorder(scene, port)

        def status_of(request):
            return raw(port, request).split(b"\r\n", 1)[0]

        cases = [
            (b"GET /Metrics", b"HTTP/1.1 404 Not Found"),
            (b"GET /metrics%00", b"HTTP/1.1 404 Not Found"),
            (b"GET /%6detrics", b"HTTP/1.1 404 Not Found"),
            (b"GET /metrics/../metrics", b"HTTP/1.1 404 Not Found"),
            (b"GET /metricsx", b"HTTP/1.1 404 Not Found"),
            (b"GET /favicon.ico", b"HTTP/1.1 404 Not Found"),
            (b"POST /metrics", b"HTTP/1.1 405 Method Not Allowed"),
            (b"GET /", b"HTTP/1.1 200 OK"),
        ]
        for start, status in cases:
            with self.subTest(request=start):
                self.assertEqual(status_of(start + b" HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"), status)
        self.assertIn(b'href="metrics"', raw(port, b"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"))
        head = raw(port, b"HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        self.assertTrue(head.startswith(b"HTTP/1.1 200 OK") and head.endswith(b"\r\n\r\n"), head)

        # Two requests in one packet: two answers, in order.
        pipelined = raw(port, b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n"
                              b"GET /nowhere HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
        self.assertEqual(pipelined.count(b"HTTP/1.1 "), 2, pipelined[:300])
        self.assertLess(pipelined.index(b"HTTP/1.1 200"), pipelined.index(b"HTTP/1.1 404"))

        huge_header = raw(port, b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Filler: " + b"a" * 10 ** 6 + b"\r\n\r\n")
        self.assertTrue(huge_header == b"" or b" 200 " not in huge_header.split(b"\r\n")[0], huge_header[:100])
        huge_body = raw(port, b"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000\r\n\r\n"
                        + b"x" * 10_000_000, read_all=False)
        self.assertTrue(huge_body == b"" or huge_body.startswith(b"HTTP/1.1 413"), huge_body[:100])

        # A peer that asks again and again and never reads its answers.
        deaf = socket.socket()
        deaf.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        deaf.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        deaf.connect(("127.0.0.1", port))
        deaf.setblocking(False)
        with self.assertRaises(BlockingIOError):
            for _ in range(100_000):
                deaf.send(b"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n")
        # Peers that send their headers a byte at a time.
        trickles = [socket.create_connection(("127.0.0.1", port)) for _ in range(20)]
        for connection in trickles:
            connection.send(b"GET /metrics HTTP/1.1\r\nX-Slow: ")

        crowd = SilentCrowd(port, 1000)
        try:
            for connection in trickles:
                connection.send(b"a")
            latencies = [timed_scrape(port) for _ in range(20)]
            self.assertLess(max(latencies), 0.5, "a scrape took %.3f s beside 1,000 silent peers" % max(latencies))
            self.assertLess(rss_kib(recorder.pid), 100 * 1024, "the recorder's memory with 1,000 peers")
            # Idle peers are closed after the timeout (and reopened by the crowd).
            wait_until(lambda: crowd.reopened >= 900, IDLE_TIMEOUT_S + 10, "the silent peers closed")
            self.assertTrue(read_to_close(deaf, IDLE_TIMEOUT_S + 10), "the peer that never reads was kept")
        finally:
            crowd.stop()
            deaf.close()
            for connection in trickles:
                connection.close()

        # Beyond the limit of one address, a peer is closed at once.
        same_address = [socket.create_connection(("127.0.0.1", port)) for _ in range(150)]
        try:
            closed = sum(answer_or_close(connection, timeout=2) == b"" for connection in same_address[100:])
            self.assertEqual(closed, 50)
            # (The peers closed just before may still count for a moment, so
            # only the first one is sure to be held.)
            with self.assertRaises(socket.timeout):
                answer_or_close(same_address[0], timeout=0.2)
        finally:
            for connection in same_address:
                connection.close()
        timed_scrape(port)
        assert_rows_on_time(self, watch.finish(), 0.1, late_after=0.1)

    def test_tls_handshakes_that_stop_halfway_hold_nothing_up(self):
        scene = Scene(self)
        make_certificates(scene.directory)
        port = free_port()
        web_config = write_web_config(scene.path("web.yml"), login=False)
        _, watch = watched_recorder(scene, port, ["--web-config", web_config])
        context = ssl.create_default_context(cafile=scene.path("ca.crt"))
        # The first bytes of a ClientHello, then nothing more.
        halfway = []
        for index in range(200):
            connection = socket.create_connection(("127.0.0.1", port), source_address=("127.0.0.%d" % (2 + index // 50), 0))
            connection.send(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
            halfway.append(connection)
        try:
            latencies = [timed_scrape(port, context) for _ in range(10)]
            self.assertLess(max(latencies), 0.5, "a TLS scrape took %.3f s" % max(latencies))
            # Closed after the idle timeout (with a TLS alert first, or without).
            self.assertTrue(read_to_close(halfway[0], IDLE_TIMEOUT_S + 10), "a half handshake was kept")
        finally:
            for connection in halfway:
                connection.close()
        assert_rows_on_time(self, watch.finish(), 0.1, late_after=0.1)

    def test_wrong_logins_cost_neither_rows_nor_a_known_scraper(self):
        scene = Scene(self)
        port = free_port()
        web_config = write_web_config(scene.path("web.yml"), tls=False)
        _, watch = watched_recorder(scene, port, ["--web-config", web_config])
        good = b"Authorization: Basic cHJvbWV0aGV1czpzZWNyZXQ=\r\n"  # prometheus:secret

        def scrape():
            began = time.monotonic()
            reply = raw(port, b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + good + b"\r\n")
            self.assertTrue(reply.startswith(b"HTTP/1.1 200 OK"), reply[:100])
            return time.monotonic() - began

        scrape()  # checked once, then remembered
        stop = threading.Event()
        refused = []

        def guess(number):
            while not stop.is_set():
                wrong = base64.b64encode(b"prometheus:guess%d" % number)
                refused.append(raw(port, b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                         b"Authorization: Basic " + wrong + b"\r\n\r\n")[:12])
        guessers = [threading.Thread(target=guess, args=(n,)) for n in range(30)]
        for guesser in guessers:
            guesser.start()
        try:
            time.sleep(0.3)
            latencies = [scrape() for _ in range(20)]
        finally:
            stop.set()
            for guesser in guessers:
                guesser.join()
        self.assertLess(max(latencies), 0.5, "a known scraper waited %.3f s behind wrong logins" % max(latencies))
        self.assertGreater(len(refused), 30)
        self.assertEqual(set(refused), {b"HTTP/1.1 401"})
        assert_rows_on_time(self, watch.finish(), 0.1, late_after=0.1)


if __name__ == "__main__":
    unittest.main()
