"""The recorder's Modbus TCP server against clients no one here wrote: mbpoll
reading the map and writing a coil, pymodbus as a second client at the same
time, on 127.0.0.1 and ::1; the refusals, a crowd of connections and a client
that sends half a frame; a coil write seen in the simulated card's trace."""

import contextlib
import logging
import os
import shutil
import socket
import struct
import subprocess
import threading
import time
import unittest

from pymodbus.client import ModbusTcpClient
from pymodbus.mei_message import ReadDeviceInformationRequest

from servers import CARDSIM, SOURCE, RowWatch, Scene, assert_rows_on_time, csv_rows, stop, wait_until

HOSTS = ("127.0.0.1", "::1")
# The connection attempts while the recorder starts are no news.
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)


def free_port(host):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    with socket.socket(family) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


def bracketed(host):
    return "[%s]" % host if ":" in host else host


def single(high, low):
    return struct.unpack(">f", struct.pack(">HH", high, low))[0]


def as_single(value):
    """The value as the single it was recorded as."""
    return struct.unpack(">f", struct.pack(">f", value))[0]


def mbpoll(host, port, options, write=()):
    """mbpoll once, PDU addresses: (exit status, output)."""
    answer = subprocess.run(["mbpoll", "-1", "-0", "-o", "2", "-p", str(port)] + options + [host] + list(write),
                            capture_output=True, text=True, timeout=20)
    return answer.returncode, answer.stdout + answer.stderr


def mbpoll_values(output):
    """{address: text} of mbpoll's '[n]: value' lines."""
    values = {}
    for line in output.splitlines():
        if line.startswith("[") and "]:" in line:
            address, value = line.split("]:", 1)
            values[int(address[1:])] = value.strip().split()[0]
    return values


def raw_request(host, port, frame, timeout=2.0):
    """The answer to one raw frame: the bytes until the server closes or
    stops sending, b"" when it closed without one."""
    with socket.create_connection((host, port), timeout=timeout) as client:
        client.sendall(frame)
        with contextlib.suppress(socket.timeout, ConnectionResetError):
            return client.recv(300)
    return b""


def exception_of(answer):
    """The exception code of an answer (function code with bit 7), or None."""
    if len(answer) >= 9 and answer[7] & 0x80:
        return answer[8]
    return None


class ModbusTest(unittest.TestCase):
    def setUp(self):
        self.scene = Scene(self)
        shutil.copy(os.path.join(SOURCE, "examples", "VOLTDIO.DAT"), self.scene.directory)

    def recorder(self, host, options, inputs=(), log="recorder.log", rows="rows.csv"):
        """voltdio on the simulated card with its trace (in LOG.trace), serving Modbus."""
        port = free_port(host)
        arguments = [CARDSIM, "--trace", self.scene.path(log + ".trace")] + list(inputs) + [
            "adc8log", "voltdio", "--channels", "0,1,5", "--interval", "100ms", "--output", rows,
            "--modbus", "%s:%d" % (bracketed(host), port)] + options
        process = self.scene.start(arguments, log)
        wait_until(lambda: self.client(host, port).connect() and os.path.exists(self.scene.path(rows)), 10,
                   "the Modbus server")
        return process, port

    def client(self, host, port):
        client = ModbusTcpClient(host, port=port, timeout=2)
        self.addCleanup(client.close)
        return client

    def test_both_clients_read_the_csv_values_and_a_coil_write_reaches_the_card_on_both_families(self):
        for host in HOSTS:
            with self.subTest(host=host):
                # The inputs drift on their own: each sweep has values of its own.
                rows_file, log = "rows-%s.csv" % host, "recorder-%s.log" % host
                process, port = self.recorder(host, ["--control", "--digital-inputs"], ["--seed", "7"], log=log, rows=rows_file)
                client = self.client(host, port)
                snapshots = []
                mbpoll_runs = []

                def poll_with_mbpoll():
                    for _ in range(5):
                        mbpoll_runs.append(mbpoll(host, port, ["-t", "3:float", "-B", "-r", "0", "-c", "3"]))

                other = threading.Thread(target=poll_with_mbpoll)
                other.start()
                # pymodbus at the same time: the whole map in one request, so
                # the counter and the values are of one sweep.
                while len(snapshots) < 20:
                    answer = client.read_input_registers(0, 28, slave=1)
                    self.assertFalse(answer.isError(), answer)
                    snapshots.append(answer.registers)
                    time.sleep(0.02)
                other.join()
                rows = wait_until(lambda: (lambda r: r if len(r) >= max(s[25] for s in snapshots) else None)(
                    csv_rows(self.scene.read(rows_file))), 10, "the rows")
                for registers in snapshots:
                    sweep = registers[24] << 16 | registers[25]
                    values = rows[sweep - 1][1]
                    for index, channel in enumerate((0, 1, 5)):
                        self.assertEqual(single(registers[2 * channel], registers[2 * channel + 1]),
                                         as_single(values[index]), "sweep %d channel %d" % (sweep, channel))
                    # Channels not recorded are NaN with no count.
                    self.assertNotEqual(single(registers[4], registers[5]), single(registers[4], registers[5]))
                    self.assertEqual(registers[16 + 2], 0xFFFF)
                    self.assertLess(registers[26] << 16 | registers[27], 1000)
                # mbpoll's floats are values the CSV has, in the same order, as
                # mbpoll prints them (6 digits).
                csv_values = {tuple("%g" % v for v in row[1][:2]) for row in csv_rows(self.scene.read(rows_file))}
                for status, output in mbpoll_runs:
                    self.assertEqual(status, 0, output)
                    values = mbpoll_values(output)
                    self.assertIn((values[0], values[2]), csv_values, output)
                    self.assertEqual(values[4], "nan")

                # The inputs and validity as discrete inputs, the outputs LOW as coils.
                bits = client.read_discrete_inputs(0, 11, slave=1).bits[:11]
                self.assertEqual(bits[3:], [True, True, False, False, False, True, False, False])
                status, output = mbpoll(host, port, ["-t", "0", "-r", "0", "-c", "2"])
                self.assertEqual((status, mbpoll_values(output)), (0, {0: "0", 1: "0"}), output)

                # mbpoll switches output 1 HIGH: the next control bytes have bit 5 clear.
                before = len(self.scene.read(log + ".trace").splitlines())
                status, output = mbpoll(host, port, ["-t", "0", "-r", "0"], ["1"])
                self.assertEqual(status, 0, output)
                self.assertEqual(client.read_coils(0, 2, slave=1).bits[:2], [True, False])
                wait_until(lambda: any(line.split()[1:3] == ["outw", "0x100"] and int(line.split()[3], 16) & 0x30 == 0x10
                                       for line in self.scene.read(log + ".trace").splitlines()[before:]),
                           5, "output 1 HIGH in the trace")
                self.assertEqual(stop(process), 0)
                self.assertIn("adc8log: digital output 1 HIGH (modbus %s)" % host, self.scene.read(log))

    def test_refusals_are_answered_with_their_exception_or_the_connection_is_closed(self):
        # Allowed to write from 2001:db8::/32 only (a documentation range): the loopback may not.
        process, port = self.recorder("127.0.0.1", ["--control", "--modbus-allow", "2001:db8::/32"],
                                      ["--digital-inputs", "5"])
        _, plain_port = self.recorder("::1", [], log="plain.log", rows="plain.csv")
        header = lambda length, unit=1: struct.pack(">HHHB", 0x1234, 0, length, unit)
        cases = [
            ("a write from outside --modbus-allow", "127.0.0.1", port, header(6) + bytes([5, 0, 0, 0xFF, 0]), 1),
            ("a write without --control", "::1", plain_port, header(6) + bytes([5, 0, 0, 0xFF, 0]), 1),
            ("holding registers", "127.0.0.1", port, header(6) + bytes([3, 0, 0, 0, 1]), 1),
            ("an unknown function", "127.0.0.1", port, header(2) + bytes([0x41]), 1),
            ("beyond the input registers", "127.0.0.1", port, header(6) + bytes([4, 0, 27, 0, 2]), 2),
            ("beyond the coils", "127.0.0.1", port, header(6) + bytes([1, 0, 2, 0, 1]), 2),
            ("a length field shorter than the request", "127.0.0.1", port, header(4) + bytes([4, 0, 0]), 3),
            ("a length field longer than the request", "127.0.0.1", port, header(8) + bytes([4, 0, 0, 0, 1, 0, 0]), 3),
            ("a count of coils the bytes do not carry", "127.0.0.1", port,
             header(8) + bytes([15, 0, 0, 0, 9, 1, 0xFF]), 3),
        ]
        for what, host, target, frame, code in cases:
            with self.subTest(what):
                answer = raw_request(host, target, frame)
                self.assertEqual(answer[:2], b"\x12\x34", answer)
                self.assertEqual(exception_of(answer), code, answer)
        # A quantity no request may ask for is answered at once, and the
        # request sent behind it on the same connection too.
        with socket.create_connection(("127.0.0.1", port), timeout=2) as client:
            started = time.monotonic()
            client.sendall(header(6) + bytes([4, 0, 0, 0, 0]) + header(6) + bytes([4, 0, 24, 0, 2]))
            answers = b""
            while len(answers) < 9 + 13:
                answers += client.recv(100)
            self.assertLess(time.monotonic() - started, 0.3)
            self.assertEqual(exception_of(answers[:9]), 3)
            self.assertEqual(answers[9 + 7:9 + 9], bytes([4, 4]))
        # Not Modbus at all: closed without an answer.
        self.assertEqual(raw_request("127.0.0.1", port, b"GET / HTTP/1.0\r\n\r\n"), b"")
        status, output = mbpoll("127.0.0.1", port, ["-t", "0", "-r", "0"], ["1"])
        self.assertNotEqual(status, 0)
        self.assertIn("Illegal function", output)
        # Inputs 1 and 3 HIGH, as the card has them.
        client = self.client("127.0.0.1", port)
        self.assertEqual(client.read_discrete_inputs(0, 3, slave=1).bits[:3], [True, False, True])
        # The device identification.
        answer = client.execute(ReadDeviceInformationRequest(read_code=1, object_id=0, unit=1))
        self.assertEqual(answer.information, {0: b"adc8", 1: b"adc8log voltdio", 2: answer.information[2]})
        self.assertRegex(answer.information[2].decode(), r"^\d+\.\d+")
        self.assertEqual(process.poll(), None)

    def test_half_frames_and_a_thousand_connections_hold_up_neither_the_other_clients_nor_the_rows(self):
        process, port = self.recorder("127.0.0.1", [])
        watch = RowWatch(self.scene.path("rows.csv"))
        half = socket.create_connection(("127.0.0.1", port))
        half.sendall(struct.pack(">HHHB", 1, 0, 6, 1) + b"\x04\x00")  # and then nothing
        crowd = [socket.create_connection(("127.0.0.1", port)) for _ in range(1000)]
        client = self.client("127.0.0.1", port)
        started = time.monotonic()
        for _ in range(50):
            answer = client.read_input_registers(24, 2, slave=1)
            self.assertFalse(answer.isError(), answer)
        self.assertLess(time.monotonic() - started, 5)
        # Each of the crowd is answered or closed.
        outcomes = {"answered": 0, "closed": 0}
        for connection in crowd:
            connection.settimeout(2)
            try:
                connection.sendall(struct.pack(">HHHB", 7, 0, 6, 1) + b"\x04\x00\x18\x00\x02")
                answer = connection.recv(100)
                outcomes["answered" if answer else "closed"] += 1
            except (ConnectionResetError, BrokenPipeError):
                outcomes["closed"] += 1
            connection.close()
        self.assertEqual(sum(outcomes.values()), 1000)
        self.assertGreater(outcomes["answered"], 0)
        time.sleep(0.5)
        half.close()
        arrivals = watch.finish()
        self.assertEqual(process.poll(), None)
        assert_rows_on_time(self, arrivals, 0.1, late_after=0.1)


if __name__ == "__main__":
    unittest.main()
