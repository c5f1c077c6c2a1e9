"""A Prometheus server scrapes the recorder every second: its own query API
gives each channel's series with the calibrated values, without a gap."""

import unittest

from servers import Scene, free_port, http_get, port_open, prometheus_query, pt100_celsius, wait_until

def ready(port):
    """Prometheus answers its API only once its storage is open."""
    try:
        return http_get(port, "/-/ready", timeout=2)[0] == 200
    except OSError:
        return False


INPUTS = {0: 0, 1: 1143, 2: 2000, 3: 4095, 4: 1000, 5: 2500, 6: 3000, 7: 500}
SCRAPES = 20


class PrometheusScrapeTest(unittest.TestCase):
    def test_prometheus_gets_every_channel_at_every_scrape(self):
        scene = Scene(self)
        metrics_port, prometheus_port = free_port(), free_port()
        scene.recorder(INPUTS, ["--interval", "500ms", "--listen", "127.0.0.1:%d" % metrics_port])
        wait_until(lambda: port_open(metrics_port), 10, "the metrics endpoint")
        with open(scene.path("prometheus.yml"), "w") as config:
            config.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 900ms\n"
                         "scrape_configs:\n  - job_name: adc8log\n    static_configs:\n"
                         "      - targets: ['127.0.0.1:%d']\n" % metrics_port)
        scene.start(["prometheus", "--config.file=" + scene.path("prometheus.yml"),
                     "--storage.tsdb.path=" + scene.path("data"),
                     "--web.listen-address=127.0.0.1:%d" % prometheus_port], "prometheus.log")
        wait_until(lambda: ready(prometheus_port), 30, "Prometheus ready")

        def scraped_enough():
            counts = prometheus_query(prometheus_port, "count_over_time(adc8_temperature_celsius[1m])")
            return len(counts) == 8 and all(int(c["value"][1]) >= SCRAPES for c in counts)

        wait_until(scraped_enough, SCRAPES + 15, "%d scrapes of every channel" % SCRAPES)

        series = prometheus_query(prometheus_port, "adc8_temperature_celsius[1m]")
        self.assertEqual(sorted(int(s["metric"]["channel"]) for s in series), list(range(8)))
        for s in series:
            channel = int(s["metric"]["channel"])
            self.assertEqual(s["metric"]["program"], "rtdtemp")
            samples = s["values"][-SCRAPES:]
            self.assertEqual(len(samples), SCRAPES)
            for stamp, value in samples:
                self.assertAlmostEqual(float(value), pt100_celsius(INPUTS[channel]), delta=1e-4,
                                       msg="channel %d at %s" % (channel, stamp))
            gaps = [later[0] - earlier[0] for earlier, later in zip(samples, samples[1:])]
            self.assertLess(max(gaps), 1.5, "channel %d: a scrape is missing" % channel)
        counts = {int(s["metric"]["channel"]): float(s["value"][1])
                  for s in prometheus_query(prometheus_port, "adc8_reading_counts")}
        self.assertEqual(counts, {channel: float(count) for channel, count in INPUTS.items()})
        failures = prometheus_query(prometheus_port, "sum(adc8_reading_failures_total)")
        self.assertEqual(float(failures[0]["value"][1]), 0)
        up = prometheus_query(prometheus_port, "min_over_time(up[1m])")
        self.assertEqual(up[0]["value"][1], "1")
        swept = prometheus_query(prometheus_port, "adc8log_sweeps_total")
        self.assertGreater(float(swept[0]["value"][1]), 2 * SCRAPES)
        last = prometheus_query(prometheus_port, "time() - adc8log_last_sweep_timestamp_seconds")
        self.assertLess(abs(float(last[0]["value"][1])), 3)
        status, _ = http_get(metrics_port, "/metrics")
        self.assertEqual(status, 200)


if __name__ == "__main__":
    unittest.main()
