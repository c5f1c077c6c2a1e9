"""The recorder publishing to a mosquitto broker: every sweep's message, the
retained values and status, a broker that goes away for 5 s, a broker that
refuses the password, and TLS."""

import datetime
import json
import os
import signal
import subprocess
import sys
import time
import unittest

from servers import (CARDSIM, RowWatch, Scene, assert_rows_on_time, csv_rows, free_port, make_certificates,
                     pt100_celsius, stop, wait_until)

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "e2e"))
from terminal_session import TerminalSession  # noqa: E402

INPUTS = {0: 1000, 1: 2000}
PREFIX = "plant/line1"


def messages(text, topic):
    """The payloads of one topic in mosquitto_sub -v output."""
    return [line[len(topic) + 1:] for line in text.splitlines() if line.startswith(topic + " ")]


def readings(text):
    return [json.loads(payload) for payload in messages(text, PREFIX + "/rtdtemp/readings")]


def times(rows):
    return {row[0] for row in rows}


def message_times(payloads):
    return {datetime.datetime.fromisoformat(payload["time"]) for payload in payloads}


class MqttTest(unittest.TestCase):
    def setUp(self):
        self.scene = Scene(self)
        self.port = free_port()

    def record(self, options, log="recorder.log"):
        return self.scene.recorder(INPUTS, ["--channels", "0,1", "--mqtt", "127.0.0.1:%d" % self.port,
                                            "--topic", PREFIX] + options, log)

    def retained(self, topic):
        """The retained message of a topic, as a new subscriber gets it."""
        answer = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.port), "-t", topic, "-C", "1",
                                 "-W", "3", "-F", "%p"], capture_output=True, text=True, timeout=10)
        return answer.stdout.rstrip("\n") if answer.returncode == 0 else None

    def test_every_sweep_is_published_and_the_last_values_and_status_are_retained(self):
        self.scene.mosquitto(self.port)
        self.scene.subscriber(self.port, PREFIX + "/#", "messages.txt")
        time.sleep(0.3)  # the subscription in place before the first sweep
        recorder = self.record(["--interval", "100ms", "--count", "30", "--output", "rows.csv"])
        self.assertEqual(recorder.wait(30), 0, self.scene.read("recorder.log"))
        rows = csv_rows(self.scene.read("rows.csv"))
        self.assertEqual(len(rows), 30)
        wait_until(lambda: len(readings(self.scene.read("messages.txt"))) >= 30, 10, "30 messages")
        payloads = readings(self.scene.read("messages.txt"))
        self.assertEqual(message_times(payloads), times(rows))
        for payload in payloads:
            self.assertEqual(payload["program"], "rtdtemp")
            self.assertEqual(payload["unit"], "celsius")
            self.assertEqual(set(payload["channels"]), {"0", "1"})
            for channel, count in INPUTS.items():
                self.assertAlmostEqual(payload["channels"][str(channel)], pt100_celsius(count), delta=1e-4)
        status = messages(self.scene.read("messages.txt"), PREFIX + "/rtdtemp/status")
        self.assertEqual(status, ["online", "offline"])
        self.assertEqual(self.retained(PREFIX + "/rtdtemp/status"), "offline")
        for channel, count in INPUTS.items():
            self.assertAlmostEqual(float(self.retained("%s/rtdtemp/%d" % (PREFIX, channel))), pt100_celsius(count),
                                   delta=1e-4)

    def test_a_recorder_that_dies_leaves_its_last_will(self):
        self.scene.mosquitto(self.port)
        recorder = self.record(["--interval", "100ms"])
        wait_until(lambda: self.retained(PREFIX + "/rtdtemp/status") == "online", 10, "online")
        recorder.send_signal(signal.SIGKILL)
        recorder.wait()
        wait_until(lambda: self.retained(PREFIX + "/rtdtemp/status") == "offline", 10, "the last will")

    def test_a_broker_away_for_5_s_costs_no_row_and_no_message_after_it(self):
        broker = self.scene.mosquitto(self.port)
        self.scene.subscriber(self.port, PREFIX + "/rtdtemp/readings", "before.txt")
        time.sleep(0.3)
        self.record(["--interval", "100ms", "--output", "rows.csv"])
        watch = RowWatch(self.scene.path("rows.csv"))
        time.sleep(2)
        stop(broker)
        away_from = datetime.datetime.now().astimezone()
        time.sleep(5)
        self.scene.mosquitto(self.port, log="mosquitto-again.log")
        self.scene.subscriber(self.port, PREFIX + "/rtdtemp/readings", "after.txt")
        back_at = datetime.datetime.now().astimezone()
        # The recorder's next attempt comes within 6 s of the loss.
        wait_until(lambda: any(t > back_at for t in message_times(readings(self.scene.read("after.txt")))), 10,
                   "messages after the outage")
        time.sleep(1)
        stop(self.scene.processes[2])
        arrivals = watch.finish()
        assert_rows_on_time(self, arrivals, 0.1, late_after=0.1)
        rows = csv_rows(self.scene.read("rows.csv"))
        received = message_times(readings(self.scene.read("before.txt")) + readings(self.scene.read("after.txt")))
        # A message the old broker took but had not passed on may be lost
        # with it; every other sweep arrives, those of the outage after it.
        expected = {t for t in times(rows)
                    if not away_from - datetime.timedelta(seconds=0.5) <= t <= away_from}
        self.assertEqual(expected - received, set())
        log = self.scene.read("recorder.log")
        self.assertIn("lost the connection", log)

    def test_a_wrong_password_is_one_line_and_the_rows_go_on(self):
        with open(self.scene.path("passwords"), "w"):
            pass
        subprocess.run(["mosquitto_passwd", "-b", self.scene.path("passwords"), "recorder", "right"], check=True,
                       capture_output=True)
        self.scene.mosquitto(self.port, "allow_anonymous false\npassword_file %s\n" % self.scene.path("passwords"))
        password_file = self.scene.path("password")
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as file:
            file.write("wrong\n")
        recorder = self.record(["--interval", "100ms", "--count", "35", "--output", "rows.csv",
                                "--mqtt-user", "recorder", "--mqtt-password-file", password_file])
        self.assertEqual(recorder.wait(30), 0)
        self.assertEqual(len(csv_rows(self.scene.read("rows.csv"))), 35)
        log = self.scene.read("recorder.log")
        self.assertEqual(log, "adc8log: mqtt: 127.0.0.1:%d refused the connection: not authorised\n" % self.port)
        # It tried again (and was refused again) without saying so twice.
        self.assertGreaterEqual(self.scene.read("mosquitto.log").count("not authorised"), 2)

    def test_tls_takes_a_broker_its_ca_signed_and_no_other(self):
        make_certificates(self.scene.directory)
        self.scene.mosquitto(self.port, "allow_anonymous true\ncertfile %s\nkeyfile %s\n"
                             % (self.scene.path("server.crt"), self.scene.path("server.key")))
        self.scene.start(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.port), "--cafile",
                          self.scene.path("ca.crt"), "-t", PREFIX + "/#", "-v"], "messages.txt")
        time.sleep(0.3)
        recorder = self.record(["--interval", "100ms", "--count", "5", "--output", "rows.csv",
                                "--mqtt-cafile", self.scene.path("ca.crt")])
        self.assertEqual(recorder.wait(30), 0, self.scene.read("recorder.log"))
        wait_until(lambda: len(readings(self.scene.read("messages.txt"))) == 5, 10, "5 messages over TLS")

        stranger = self.record(["--interval", "100ms", "--count", "15", "--output", "rows-other.csv",
                                "--mqtt-cafile", self.scene.path("other-ca.crt")], log="stranger.log")
        self.assertEqual(stranger.wait(30), 0)
        self.assertEqual(len(csv_rows(self.scene.read("rows-other.csv"))), 15)
        self.assertEqual(self.scene.read("stranger.log"),
                         "adc8log: mqtt: cannot reach 127.0.0.1:%d: the broker's certificate is not signed by a CA "
                         "of %s (unable to get local issuer certificate); trying again\n"
                         % (self.port, self.scene.path("other-ca.crt")))
        self.assertEqual(len(readings(self.scene.read("messages.txt"))), 5)

        # A broker whose certificate, from the right CA, is for another name.
        port = free_port()
        self.scene.mosquitto(port, "allow_anonymous true\ncertfile %s\nkeyfile %s\n"
                             % (self.scene.path("elsewhere.crt"), self.scene.path("elsewhere.key")),
                             log="mosquitto-elsewhere.log")
        misnamed = self.scene.recorder(INPUTS, ["--count", "5", "--interval", "100ms", "--output", "rows-misnamed.csv",
                                                "--mqtt", "127.0.0.1:%d" % port, "--mqtt-cafile",
                                                self.scene.path("ca.crt")], "misnamed.log")
        self.assertEqual(misnamed.wait(30), 0)
        self.assertEqual(self.scene.read("misnamed.log"),
                         "adc8log: mqtt: cannot reach 127.0.0.1:%d: the broker's certificate is not for 127.0.0.1; "
                         "trying again\n" % port)

    def test_a_broker_that_stops_answering_is_noticed_within_two_keepalives_and_said_once(self):
        broker = self.scene.mosquitto(self.port)
        self.addCleanup(lambda: broker.poll() is None and broker.send_signal(signal.SIGCONT))
        self.scene.subscriber(self.port, PREFIX + "/rtdtemp/readings", "messages.txt")
        time.sleep(0.3)
        # On a terminal, for the status line.
        command = "%s --input=0=1000 --input=1=2000 adc8log rtdtemp --channels 0,1 --interval 100ms " \
                  "--output rows.csv --mqtt 127.0.0.1:%d --topic %s" % (CARDSIM, self.port, PREFIX)
        session = TerminalSession(command, self.scene.directory, width=160)
        self.addCleanup(session.close)
        wait_until(lambda: readings(self.scene.read("messages.txt")), 10, "the first message")
        broker.send_signal(signal.SIGSTOP)
        stopped_at = time.monotonic()
        session.wait_for("stopped answering", 15)
        self.assertLessEqual(time.monotonic() - stopped_at, 2 * 5 + 1)
        session.wait_for("mqtt: no answer, retry in", 5)
        broker.send_signal(signal.SIGCONT)
        resumed_at = datetime.datetime.now().astimezone()
        wait_until(lambda: any(t > resumed_at for t in message_times(readings(self.scene.read("messages.txt")))),
                   20, "messages after the broker answers again")
        said = [row for row in session.rows() if row.startswith("adc8log:")]
        self.assertEqual(said, ["adc8log: mqtt: 127.0.0.1:%d stopped answering (nothing within twice the 5 s "
                                "keepalive); reconnecting" % self.port])

    def test_a_topic_the_broker_would_refuse_is_a_usage_error(self):
        for topic in (b"bad\xff", b"$SYS/x", b"plant/+/x"):
            with self.subTest(topic=topic):
                run = subprocess.run([os.fsencode(p) for p in (os.path.join(os.environ["ADC8_BIN"], "cardsim"),
                                                               "adc8log", "rtdtemp", "--mqtt",
                                                               "127.0.0.1:%d" % self.port)] + [b"--topic", topic],
                                     cwd=self.scene.directory, capture_output=True, timeout=10)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stderr.count(b"\n"), 1, run.stderr)


if __name__ == "__main__":
    unittest.main()
