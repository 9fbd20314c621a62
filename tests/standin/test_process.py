"""The stand-in as a program: its start line, its events server, its TLS listeners and its two ways to stop."""

import base64
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest
import urllib.error
import urllib.request

from control_client import control_call
from hanglimit import HANG_SECONDS
from openssl_tool import CertificateAuthority

HERE = os.path.dirname(os.path.abspath(__file__))


class ProcessTest(unittest.TestCase):
    def start(self, *arguments):
        process = subprocess.Popen([sys.executable, "-B", "-m", "standin", "--watch-stdin", *arguments], cwd=HERE,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(process.wait)
        self.addCleanup(process.kill)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stdin.close)
        self.start_line = json.loads(process.stdout.readline())
        self.assertEqual(list(self.start_line), ["port", "tlsPorts"] if "--tls" in arguments else ["port"])
        self.port = self.start_line["port"]
        with urllib.request.urlopen("http://127.0.0.1:%d/_standin/requests/count" % self.port,
                                    timeout=HANG_SECONDS) as reply:
            self.assertEqual(json.load(reply), 0)
        return process

    def test_the_program_runs_the_events_server_beside_the_web_service(self):
        process = self.start()
        with urllib.request.urlopen("http://127.0.0.1:%d/_standin/events/servers" % self.port, timeout=HANG_SECONDS) as reply:
            [server] = json.load(reply)
        listener = b"0-" + b"0" * 32
        with socket.create_connection(("127.0.0.1", server["port"]), timeout=HANG_SECONDS) as client:
            client.sendall((len(listener) + 1).to_bytes(2, "little") + b"\x00" + listener)
            self.assertEqual(client.recv(3), b"\x01\x00\x03")
        process.stdin.close()
        self.assertEqual(process.wait(timeout=HANG_SECONDS), 0)

    def test_stops_cleanly_on_sigterm_and_on_closed_stdin(self):
        for name, stop in (("SIGTERM", lambda p: p.send_signal(signal.SIGTERM)), ("stdin", lambda p: p.stdin.close())):
            with self.subTest(name):
                process = self.start()
                stop(process)
                self.assertEqual(process.wait(timeout=HANG_SECONDS), 0)
                self.assertEqual(process.stdout.read(), b"")

    def test_listens_on_the_port_it_is_given_and_refuses_one_in_use(self):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            free = probe.getsockname()[1]
        self.start("--port", str(free))
        self.assertEqual(self.port, free, "and it answered there")
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            busy = taken.getsockname()[1]
            refused = subprocess.run([sys.executable, "-B", "-m", "standin", "--port", str(busy)], cwd=HERE,
                                     stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=HANG_SECONDS)
        self.assertEqual((refused.returncode, refused.stdout), (2, ""))
        self.assertIn("--port %d: Address already in use" % busy, refused.stderr)

    def test_serves_the_same_over_tls_one_port_per_certificate(self):
        folder = tempfile.TemporaryDirectory(prefix="standin-tls-")
        self.addCleanup(folder.cleanup)
        authority = CertificateAuthority(folder.name)
        loopback = authority.server("loopback", ["IP:127.0.0.1"])
        named = authority.server("named", ["DNS:localhost"])
        self.start("--tls", *loopback, "--tls", *named)
        control_call(self.port, "files/put", {"path": "/files/a.bin", "body": base64.b64encode(b"abc").decode()})
        trusted = ssl.create_default_context(cafile=authority.certificate)
        for host, port in (("127.0.0.1", self.start_line["tlsPorts"][0]), ("localhost", self.start_line["tlsPorts"][1])):
            with self.subTest(host=host):
                url = "https://%s:%d/files/a.bin" % (host, port)
                with urllib.request.urlopen(url, timeout=HANG_SECONDS, context=trusted) as reply:
                    self.assertEqual(reply.read(), b"abc")
        with self.subTest("each port shows its own certificate"):
            with self.assertRaises(urllib.error.URLError) as refused:
                urllib.request.urlopen("https://localhost:%d/files/a.bin" % self.start_line["tlsPorts"][0],
                                       timeout=HANG_SECONDS, context=trusted)
            self.assertIsInstance(refused.exception.reason, ssl.SSLCertVerificationError)
        with urllib.request.urlopen("http://127.0.0.1:%d/_standin/requests/count" % self.port,
                                    timeout=HANG_SECONDS) as reply:
            self.assertEqual(json.load(reply), 2, "requests over TLS are recorded like the others")


if __name__ == "__main__":
    unittest.main()
