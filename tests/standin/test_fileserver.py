"""The file server over real sockets: the bytes of each delivery, faults on the wire included."""

import base64
import json
import os
import socket
import tempfile
import time
import unittest

from control_client import control_call
from standin.fileserver import FileServer
from standin.server import Platform, StandinServer

from hanglimit import HANG_SECONDS

BODY = bytes(range(256)) * 4
REQUEST = b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


class FileServerCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.platform = Platform(notes=None)
        # Slow bodies record their pauses instead of taking them.
        cls.pauses = []
        cls.server = StandinServer([FileServer(cls.platform, sleep=cls.pauses.append)], cls.platform)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.control("reset", {})
        self.pauses.clear()

    def control(self, path, payload, status=200):
        reply_status, body = control_call(self.server.port, path, payload)
        self.assertEqual(reply_status, status, body)
        return json.loads(body)

    def put(self, path="/files/a.bin", body=BODY, **fields):
        fields.update(path=path, body=base64.b64encode(body).decode("ascii"))
        return self.control("files/put", fields)

    def mounted_folder(self, rate=None):
        """A folder with a file at its top and one two folders down, mounted at /files/v/1.0/."""
        folder = tempfile.TemporaryDirectory(prefix="standin-mount-")
        self.addCleanup(folder.cleanup)
        inside = os.path.join(folder.name, "1.0")
        os.makedirs(os.path.join(inside, "sub", "dir"))
        for name, data in (("a.bin", BODY), ("sub/dir/b.bin", BODY[::-1]), ("with space.bin", b"spaced"),
                           ("../secret", b"outside")):
            with open(os.path.join(inside, name), "wb") as file:
                file.write(data)
        os.symlink(os.path.join(folder.name, "secret"), os.path.join(inside, "link"))
        mount = {"path": "/files/v/1.0/", "folder": inside}
        if rate is not None:
            mount["rate"] = rate
        self.assertEqual(self.control("files/mount", mount)["folder"], os.path.realpath(inside))
        return inside

    def body_of(self, target):
        """The status line and the body of one fetch."""
        data, _ = self.fetch(target)
        head, _, body = data.partition(b"\r\n\r\n")
        return head.split(b"\r\n")[0], body

    def connect(self, target=b"/files/a.bin"):
        sock = socket.create_connection(("127.0.0.1", self.server.port), timeout=HANG_SECONDS)
        sock.sendall(REQUEST % target)
        return sock

    def fetch(self, target=b"/files/a.bin"):
        """Everything until the server ends the connection, and how it ended."""
        with self.connect(target) as sock:
            data = b""
            try:
                while True:
                    chunk = sock.recv(65536)
                    if not chunk:
                        return data, "closed"
                    data += chunk
            except ConnectionResetError:
                return data, "reset"

    def test_a_file_as_put_and_a_missing_one(self):
        self.put(path="/files/with space.bin")
        data, end = self.fetch(b"/files/with%20space.bin")
        head, _, body = data.partition(b"\r\n\r\n")
        self.assertEqual(end, "closed")
        self.assertEqual(head.split(b"\r\n"), [b"HTTP/1.1 200 OK", b"Content-Type: application/octet-stream",
                                               b"Content-Length: 1024", b"Connection: close"])
        self.assertEqual(body, BODY)
        self.assertEqual(self.fetch(b"/files/other.bin")[0].split(b"\r\n")[0], b"HTTP/1.1 404 Not Found")
        log = self.platform.log.to_json()
        self.assertEqual(log[0]["requestLine"], "GET /files/with%20space.bin HTTP/1.1")
        self.assertEqual(log[0]["service"], "files")

    def test_heads_as_asked(self):
        self.put(interim=True, status=201, headers=["zlib: 1"])
        data, _ = self.fetch()
        self.assertTrue(data.startswith(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\n"), data[:80])
        self.assertIn(b"\r\nzlib: 1\r\n", data)

        for size in (2048, 2049):
            with self.subTest(headerBytes=size):
                self.assertEqual(self.put(headerBytes=size)["headBytes"], size)
                data, _ = self.fetch()
                self.assertEqual(data.index(b"\r\n\r\n") + 4, size)
                self.assertTrue(data.endswith(BODY))

        self.put(lowerCaseNames=True, contentLength="-5")
        head = self.fetch()[0].partition(b"\r\n\r\n")[0]
        self.assertEqual(head.split(b"\r\n")[1:], [b"content-type: application/octet-stream",
                                                   b"content-length: -5", b"connection: close"])
        self.put(contentLength=None)
        self.assertNotIn(b"Content-Length", self.fetch()[0])
        # A page for a browser to show.
        self.put(contentType="text/html; charset=utf-8")
        self.assertIn(b"\r\nContent-Type: text/html; charset=utf-8\r\n", self.fetch()[0])

    def test_bodies_cut_off_by_a_close_a_reset_or_a_stall(self):
        self.put(sendBytes=100)
        data, end = self.fetch()
        self.assertEqual((data.partition(b"\r\n\r\n")[2], end), (BODY[:100], "closed"))
        self.assertIn(b"Content-Length: 1024", data)

        self.put(sendBytes=100, end="reset")
        self.assertEqual(self.fetch()[1], "reset")

        self.put(sendBytes=10, end="stall")
        with self.connect() as sock:
            deadline = time.monotonic() + HANG_SECONDS
            data = b""
            while not data.endswith(BODY[:10]) and time.monotonic() < deadline:
                data += sock.recv(65536)
            sock.settimeout(0.05)
            with self.assertRaises(socket.timeout):
                sock.recv(1)
            self.assertEqual(self.control("stalls/release", {}), 1)
            sock.settimeout(HANG_SECONDS)
            self.assertEqual(sock.recv(1), b"")

    def test_a_mounted_folder_serves_its_files_and_nothing_outside_it(self):
        inside = self.mounted_folder()
        ok, missing = b"HTTP/1.1 200 OK", b"HTTP/1.1 404 Not Found"
        for target, expected in ((b"/files/v/1.0/a.bin", (ok, BODY)),
                                 (b"/files/v/1.0/sub/dir/b.bin", (ok, BODY[::-1])),
                                 (b"/files/v/1.0/sub%5cdir%5Cb.bin", (ok, BODY[::-1])),
                                 (b"/files/v/1.0/sub\\dir/b.bin", (ok, BODY[::-1])),
                                 (b"/files/v/1.0/with%20space.bin", (ok, b"spaced")),
                                 (b"/files/v/1.0/sub", missing), (b"/files/v/1.0/", missing),
                                 (b"/files/v/1.0/missing.bin", missing), (b"/files/v/1.0//a.bin", missing),
                                 (b"/files/v/1.0/../secret", missing), (b"/files/v/1.0/%2e%2e%2fsecret", missing),
                                 (b"/files/v/1.0/sub/../a.bin", missing), (b"/files/v/1.0/link", missing),
                                 (b"/files/v/1.0/a.bin%00", missing), (b"/files/v/1.1/a.bin", missing)):
            with self.subTest(target=target):
                status, body = self.body_of(target)
                if expected is missing:
                    self.assertEqual(status, missing)
                else:
                    self.assertEqual((status, body), expected)

        # Read when asked for, so that a test may change a served file in place.
        with open(os.path.join(inside, "a.bin"), "wb") as file:
            file.write(b"changed")
        self.assertEqual(self.body_of(b"/files/v/1.0/a.bin")[1], b"changed")
        self.control("reset", {})
        self.assertEqual(self.body_of(b"/files/v/1.0/a.bin")[0], missing)

    def test_faults_take_the_next_deliveries_then_the_file_returns(self):
        self.mounted_folder()
        other = base64.b64encode(b"not the file").decode("ascii")
        self.assertEqual(self.control("files/faults", {"path": "/files/v/1.0/sub\\dir\\b.bin", "faults": [
            {"status": 404}, {"sendBytes": 10, "end": "reset"}, {"body": other}]}), {"queued": 3})
        target = b"/files/v/1.0/sub/dir/b.bin"
        status, body = self.body_of(target)
        self.assertEqual(status, b"HTTP/1.1 404 Not Found")
        self.assertEqual(body, BODY[::-1], "a fault without a body of its own delivers the file's")
        data, end = self.fetch(target)
        self.assertEqual((data.partition(b"\r\n\r\n")[2], end), (BODY[::-1][:10], "reset"))
        self.assertIn(b"Content-Length: 1024", data)
        self.assertEqual(self.body_of(target)[1], b"not the file")
        self.assertEqual(self.body_of(target), (b"HTTP/1.1 200 OK", BODY[::-1]))

        # A standing fault serves every request that no queued fault takes, until it is lifted.
        self.control("files/faults", {"path": "/files/v/1.0/a.bin", "always": {"status": 503},
                                      "faults": [{"status": 500}]})
        statuses = [self.body_of(b"/files/v/1.0/a.bin")[0].split(b" ")[1] for _ in range(3)]
        self.assertEqual(statuses, [b"500", b"503", b"503"])
        self.control("files/faults", {"path": "/files/v/1.0/a.bin", "always": None})
        self.assertEqual(self.body_of(b"/files/v/1.0/a.bin"), (b"HTTP/1.1 200 OK", BODY))

        # Placed files take faults too, and a fault may name a path that holds nothing.
        self.put()
        self.control("files/faults", {"path": "/files/a.bin", "faults": [{"sendBytes": 4}]})
        self.control("files/faults", {"path": "/files/nothing", "faults": [{"status": 200}]})
        self.assertEqual(self.body_of(b"/files/a.bin")[1], BODY[:4])
        self.assertEqual(self.body_of(b"/files/nothing"), (b"HTTP/1.1 200 OK", b""))
        self.assertEqual(self.body_of(b"/files/a.bin")[1], BODY)

    def test_a_slow_body_goes_out_at_its_rate(self):
        self.mounted_folder(rate=1000)
        self.control("files/faults", {"path": "/files/v/1.0/a.bin", "faults": [{"rate": 10000}, {"status": 200}]})
        self.put(rate=500)
        for target, rate in ((b"/files/v/1.0/a.bin", 10000), (b"/files/v/1.0/a.bin", 1000),
                             (b"/files/v/1.0/sub/dir/b.bin", 1000), (b"/files/a.bin", 500)):
            with self.subTest(target=target, rate=rate):
                self.pauses.clear()
                status, body = self.body_of(target)
                self.assertEqual((status, len(body)), (b"HTTP/1.1 200 OK", len(BODY)))
                self.assertAlmostEqual(sum(self.pauses), len(BODY) / rate)
                self.assertLessEqual(max(self.pauses), 1.0 / 50 + 1e-9, "the body flows in small pieces")
        self.control("files/mount", {"path": "/files/w/", "folder": self.mounted_folder()})
        self.pauses.clear()
        self.assertEqual(self.body_of(b"/files/w/a.bin")[1], BODY)
        self.assertEqual(self.pauses, [], "a mount without a rate sends at once")

    def test_refuses_what_it_cannot_deliver(self):
        for fields in ({"path": "/elsewhere"}, {"path": "/files/x", "end": "vanish"},
                       {"path": "/files/x", "headerBytes": 20}, {"path": "/files/x", "sendBytes": 5},
                       {"path": "/files/x", "color": "red"}, {"path": "/files/x", "contentType": "a\r\nb: c"},
                       {"path": "/files/x", "contentType": 5}, {"path": "/files/x", "holdAfter": 1},
                       {"path": "/files/x", "holdAfter": True}, {"path": "/files/x", "hold": "relative"},
                       {"path": "/files/x", "hold": "/no/such/folder"}):
            with self.subTest(fields=fields):
                self.control("files/put", fields, status=400)
        folder = tempfile.mkdtemp(prefix="standin-mount-")
        self.addCleanup(os.rmdir, folder)
        for fields in ({"path": "/files/v/", "folder": "relative"}, {"path": "/files/v/", "folder": folder + "/no"},
                       {"path": "/files/v", "folder": folder}, {"path": "/v/", "folder": folder},
                       {"path": "/files/v/", "folder": folder, "rate": 0},
                       {"path": "/files/v/", "folder": folder, "rate": "fast"},
                       {"path": "/files/v/", "folder": folder, "cache": True}):
            with self.subTest(mount=fields):
                self.control("files/mount", fields, status=400)
        self.put()
        for fields in ({"path": "/files/a.bin", "faults": [{"sendBytes": len(BODY) + 1}]},
                       {"path": "/files/a.bin", "faults": [{"color": "red"}]},
                       {"path": "/files/a.bin", "faults": {"status": 404}},
                       {"path": "/files/a.bin", "faults": [404]},
                       {"path": "/files/a.bin", "always": {"end": "vanish"}},
                       {"path": "/elsewhere", "faults": []}):
            with self.subTest(faults=fields):
                self.control("files/faults", fields, status=400)


if __name__ == "__main__":
    unittest.main()
