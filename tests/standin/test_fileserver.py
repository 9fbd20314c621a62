"""The file server over real sockets: the bytes of each delivery, faults on the wire included."""

import base64
import http.client
import json
import socket
import time
import unittest

from standin.fileserver import FileServer
from standin.server import Platform, StandinServer

BODY = bytes(range(256)) * 4
REQUEST = b"GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"


class FileServerCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.platform = Platform(notes=None)
        cls.server = StandinServer([FileServer(cls.platform)], cls.platform)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.control("reset", {})

    def control(self, path, payload, status=200):
        connection = http.client.HTTPConnection("127.0.0.1", self.server.port, timeout=5)
        try:
            connection.request("POST", "/_standin/" + path, body=json.dumps(payload))
            response = connection.getresponse()
            body = response.read()
        finally:
            connection.close()
        self.assertEqual(response.status, status, body)
        return json.loads(body)

    def put(self, path="/files/a.bin", body=BODY, **fields):
        fields.update(path=path, body=base64.b64encode(body).decode("ascii"))
        return self.control("files/put", fields)

    def connect(self, target=b"/files/a.bin"):
        sock = socket.create_connection(("127.0.0.1", self.server.port), timeout=5)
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

    def test_bodies_cut_off_by_a_close_a_reset_or_a_stall(self):
        self.put(sendBytes=100)
        data, end = self.fetch()
        self.assertEqual((data.partition(b"\r\n\r\n")[2], end), (BODY[:100], "closed"))
        self.assertIn(b"Content-Length: 1024", data)

        self.put(sendBytes=100, end="reset")
        self.assertEqual(self.fetch()[1], "reset")

        self.put(sendBytes=10, end="stall")
        with self.connect() as sock:
            deadline = time.monotonic() + 5
            data = b""
            while not data.endswith(BODY[:10]) and time.monotonic() < deadline:
                data += sock.recv(65536)
            sock.settimeout(0.05)
            with self.assertRaises(socket.timeout):
                sock.recv(1)
            self.assertEqual(self.control("stalls/release", {}), 1)
            sock.settimeout(5)
            self.assertEqual(sock.recv(1), b"")

    def test_refuses_what_it_cannot_deliver(self):
        for fields in ({"path": "/elsewhere"}, {"path": "/files/x", "end": "vanish"},
                       {"path": "/files/x", "headerBytes": 20}, {"path": "/files/x", "sendBytes": 5},
                       {"path": "/files/x", "color": "red"}):
            with self.subTest(fields=fields):
                self.control("files/put", fields, status=400)


if __name__ == "__main__":
    unittest.main()
