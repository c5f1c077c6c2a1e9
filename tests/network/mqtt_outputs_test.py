"""The digital inputs and outputs over a mosquitto broker: the inputs and the
outputs' states retained, a set command honoured with --control and only
logged without it."""

import subprocess
import time
import unittest

from servers import CARDSIM, Scene, free_port, wait_until

PREFIX = "plant/line2"


class MqttOutputsTest(unittest.TestCase):
    def setUp(self):
        self.scene = Scene(self)
        self.port = free_port()
        self.scene.mosquitto(self.port)

    def record(self, options):
        return self.scene.start([CARDSIM, "--digital-inputs", "5", "--trace", self.scene.path("trace.txt"), "adc8log",
                                 "rtdtemp", "--channels", "0", "--interval", "100ms", "--mqtt",
                                 "127.0.0.1:%d" % self.port, "--topic", PREFIX] + options, "recorder.log")

    def retained(self, topic):
        answer = subprocess.run(["mosquitto_sub", "-h", "127.0.0.1", "-p", str(self.port), "-t", topic, "-C", "1",
                                 "-W", "3", "-F", "%p"], capture_output=True, text=True, timeout=10)
        return answer.stdout.rstrip("\n") if answer.returncode == 0 else None

    def command(self, output, payload, until):
        """Sends the command again until `until` holds (the subscription may
        not be in place at the first)."""
        def sent():
            subprocess.run(["mosquitto_pub", "-h", "127.0.0.1", "-p", str(self.port), "-t",
                            "%s/rtdtemp/dout/%d/set" % (PREFIX, output), "-m", payload, "-q", "1"], check=True,
                           timeout=10)
            time.sleep(0.2)
            return until()
        wait_until(sent, 10, "the command to take effect")

    def control_bytes(self):
        return [int(line.split()[3], 16) for line in self.scene.read("trace.txt").splitlines()
                if line.split()[1:3] == ["outw", "0x100"]]

    def test_a_set_command_switches_the_output_with_control_and_the_inputs_are_retained(self):
        self.record(["--control"])
        wait_until(lambda: self.retained(PREFIX + "/rtdtemp/dout/1") == "0", 10, "output 1 LOW retained")
        self.assertEqual([self.retained("%s/rtdtemp/din/%d" % (PREFIX, n)) for n in (1, 2, 3)], ["1", "0", "1"])
        self.assertEqual(set(self.control_bytes()), {0x30})
        self.command(1, "HIGH", lambda: self.retained(PREFIX + "/rtdtemp/dout/1") == "1")
        self.assertEqual(self.retained(PREFIX + "/rtdtemp/dout/2"), "0")
        wait_until(lambda: self.control_bytes()[-1] == 0x10, 5, "output 1 HIGH in the control byte")
        self.assertIn("adc8log: digital output 1 HIGH (mqtt)", self.scene.read("recorder.log"))
        self.command(1, "0", lambda: self.retained(PREFIX + "/rtdtemp/dout/1") == "0")
        wait_until(lambda: self.control_bytes()[-1] == 0x30, 5, "output 1 LOW again")

    def test_without_control_a_set_command_is_only_logged(self):
        self.record([])
        wait_until(lambda: self.retained(PREFIX + "/rtdtemp/dout/1") == "0", 10, "output 1 LOW retained")
        self.command(2, "high", lambda: "refused" in self.scene.read("recorder.log"))
        self.assertIn("adc8log: mqtt: %s/rtdtemp/dout/2/set high: refused, the outputs are switched only with "
                      "--control" % PREFIX, self.scene.read("recorder.log"))
        self.assertEqual(self.retained(PREFIX + "/rtdtemp/dout/2"), "0")
        self.assertEqual(set(self.control_bytes()), {0x30})


if __name__ == "__main__":
    unittest.main()
