"""A Prometheus server scrapes recorders over IPv6, over TLS with a login
and with client certificates, each from the exporters' web configuration
that promtool accepts; a wrong password and a certificate of another CA
show as failed scrapes."""

import glob
import os
import shutil
import subprocess
import unittest

from servers import (SOURCE, Scene, free_port, make_certificates, port_open, prometheus_query, wait_until,
                     write_web_config)
from prometheus_scrape_test import ready


def job(name, target, scheme="http", tls=None, login=None):
    lines = ["  - job_name: %s" % name, "    scheme: %s" % scheme]
    if tls:
        lines += ["    tls_config:"] + ["      %s: %s" % item for item in tls.items()]
    if login:
        lines += ["    basic_auth:", "      username: prometheus", "      password: %s" % login]
    lines += ["    static_configs:", "      - targets: ['%s']" % target]
    return "\n".join(lines)


class PrometheusSecureTest(unittest.TestCase):
    def test_ipv6_tls_logins_and_client_certificates(self):
        scene = Scene(self)
        make_certificates(scene.directory)
        configs = {
            "login": write_web_config(scene.path("login.yml")),
            "certificates": write_web_config(scene.path("certificates.yml"), login=False,
                                             client_auth="RequireAndVerifyClientCert"),
        }
        # The example of examples/, with certificates under the names it uses.
        example = scene.path("adc8log-web.yml")
        shutil.copy(os.path.join(SOURCE, "examples", "adc8log-web.yml"), example)
        shutil.copy(scene.path("server.crt"), scene.path("adc8log.crt"))
        shutil.copy(scene.path("server.key"), scene.path("adc8log.key"))
        for path in list(configs.values()) + [example] + glob.glob(os.path.join(SOURCE, "examples", "*web*.yml")):
            if os.path.basename(path) == "adc8log-web.yml" and os.path.dirname(path) != scene.directory:
                continue  # checked in the scratch folder, where its certificates are
            checked = subprocess.run(["promtool", "check", "web-config", path], capture_output=True, text=True)
            self.assertEqual(checked.returncode, 0, path + ": " + checked.stdout + checked.stderr)

        ports = {name: free_port() for name in ("ipv6", "every", "login", "certificates")}
        scene.recorder({0: 1000}, ["--channels", "0", "--interval", "200ms", "--listen", "[::1]:%d" % ports["ipv6"]],
                       log="ipv6.log")
        scene.recorder({0: 1000}, ["--channels", "0", "--interval", "200ms", "--listen", ":%d" % ports["every"]],
                       log="every.log")
        scene.recorder({0: 1000}, ["--channels", "0", "--interval", "200ms", "--listen",
                                   "127.0.0.1:%d" % ports["login"], "--web-config", configs["login"]],
                       log="login.log")
        scene.recorder({0: 1000}, ["--channels", "0", "--interval", "200ms", "--listen",
                                   "[::1]:%d" % ports["certificates"], "--web-config", configs["certificates"]],
                       log="certificates.log")
        for name, port in ports.items():
            host = "::1" if name in ("ipv6", "certificates") else "127.0.0.1"
            wait_until(lambda: port_open(port, host), 10, "the endpoint on port %d" % port)

        ca = scene.path("ca.crt")
        jobs = [
            job("ipv6", "[::1]:%d" % ports["ipv6"]),
            job("every_v4", "127.0.0.1:%d" % ports["every"]),
            job("every_v6", "[::1]:%d" % ports["every"]),
            job("login", "127.0.0.1:%d" % ports["login"], "https", {"ca_file": ca}, "secret"),
            job("wrong_password", "127.0.0.1:%d" % ports["login"], "https", {"ca_file": ca}, "guessed"),
            job("client_certificate", "[::1]:%d" % ports["certificates"], "https",
                {"ca_file": ca, "cert_file": scene.path("client.crt"), "key_file": scene.path("client.key")}),
            job("stranger_certificate", "[::1]:%d" % ports["certificates"], "https",
                {"ca_file": ca, "cert_file": scene.path("stranger.crt"), "key_file": scene.path("stranger.key")}),
            job("no_certificate", "[::1]:%d" % ports["certificates"], "https", {"ca_file": ca}),
        ]
        prometheus_port = free_port()
        with open(scene.path("prometheus.yml"), "w") as config:
            config.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 900ms\nscrape_configs:\n"
                         + "\n".join(jobs) + "\n")
        scene.start(["prometheus", "--config.file=" + scene.path("prometheus.yml"),
                     "--storage.tsdb.path=" + scene.path("data"),
                     "--web.listen-address=127.0.0.1:%d" % prometheus_port], "prometheus.log")
        wait_until(lambda: ready(prometheus_port), 30, "Prometheus ready")

        expected = {"ipv6": "1", "every_v4": "1", "every_v6": "1", "login": "1", "wrong_password": "0",
                    "client_certificate": "1", "stranger_certificate": "0", "no_certificate": "0"}

        def scraped_three_times():
            counts = prometheus_query(prometheus_port, "count_over_time(up[1m])")
            return len(counts) == len(expected) and all(int(c["value"][1]) >= 3 for c in counts)

        wait_until(scraped_three_times, 30, "three scrapes of every job")
        ups = {s["metric"]["job"]: s["value"][1] for s in prometheus_query(prometheus_port, "up")}
        self.assertEqual(ups, expected)
        worst = {s["metric"]["job"]: s["value"][1] for s in prometheus_query(prometheus_port, "min_over_time(up[1m])")}
        for name, up in expected.items():
            if up == "1":
                self.assertEqual(worst[name], "1", name + ": a scrape failed")
        values = prometheus_query(prometheus_port, "adc8_temperature_celsius")
        self.assertEqual(sorted(s["metric"]["job"] for s in values),
                         sorted(name for name, up in expected.items() if up == "1"))


if __name__ == "__main__":
    unittest.main()
