"""Peers that misbehave on the metrics endpoint: a huge header, a crowd of
connections that send nothing, other paths. Each is answered or closed, and
the recording keeps its ticks."""

import socket
import time
import unittest
import urllib.error

from servers import RowWatch, Scene, assert_rows_on_time, free_port, http_get, port_open, wait_until

INPUTS = {0: 1000, 1: 2000}


def answer_or_close(connection, timeout=10):
    """The first bytes the server sends back, b"" when it just closes."""
    connection.settimeout(timeout)
    try:
        return connection.recv(64)
    except ConnectionResetError:
        return b""


class MetricsBadPeersTest(unittest.TestCase):
    def test_bad_peers_are_answered_or_closed_and_the_rows_keep_their_ticks(self):
        scene = Scene(self)
        port = free_port()
        scene.recorder(INPUTS, ["--channels", "0,1", "--interval", "100ms", "--output", "rows.csv",
                                "--listen", ":%d" % port])
        wait_until(lambda: port_open(port), 10, "the metrics endpoint")
        watch = RowWatch(scene.path("rows.csv"))

        for path in ["/", "/metricsx", "/metrics/", "/metrics/../x", "/favicon.ico", "/api/v1/query"]:
            with self.subTest(path=path):
                with self.assertRaises(urllib.error.HTTPError) as refused:
                    http_get(port, path)
                self.assertEqual(refused.exception.code, 404)

        with socket.create_connection(("127.0.0.1", port)) as huge:
            try:
                huge.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nX-Filler: " + b"a" * 10 ** 6 + b"\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError):
                pass  # closed before it was all sent
            reply = answer_or_close(huge)
            self.assertTrue(reply == b"" or reply.startswith(b"HTTP/1.") and b" 200 " not in reply, reply)

        idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(200)]
        try:
            for connection in idle:
                self.assertEqual(answer_or_close(connection, timeout=20), b"")
        finally:
            for connection in idle:
                connection.close()
        status, text = http_get(port, "/metrics")
        self.assertEqual(status, 200)
        self.assertIn('adc8_temperature_celsius{channel="1",program="rtdtemp"}', text)

        assert_rows_on_time(self, watch.finish(), 0.1, late_after=0.1)


if __name__ == "__main__":
    unittest.main()
