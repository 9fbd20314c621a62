"""The stand-in as a program: its start line, its events server and its two ways to stop."""

import json
import os
import signal
import socket
import subprocess
import sys
import unittest
import urllib.request

from hanglimit import HANG_SECONDS

HERE = os.path.dirname(os.path.abspath(__file__))


class ProcessTest(unittest.TestCase):
    def start(self):
        process = subprocess.Popen([sys.executable, "-B", "-m", "standin", "--watch-stdin"], cwd=HERE,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(process.kill)
        self.addCleanup(process.stdout.close)
        self.addCleanup(process.stdin.close)
        start_line = json.loads(process.stdout.readline())
        self.assertEqual(list(start_line), ["port"])
        self.port = start_line["port"]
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


if __name__ == "__main__":
    unittest.main()
