"""The file server: files that tests place under "/files/", each delivered the way the test asks,
faults on the wire included (an interim 100 head first, an exact head size, lower-case header
names, another announced length, a body cut off by a close, a reset or a stall).

Requests are matched on their percent-decoded path; GET and POST are answered alike.
"""

import base64
import http
import os
import socket
import struct
import threading
import urllib.parse

from . import stalls
from .wire import Reply

PREFIX = "/files/"
ENDS = ("close", "reset", "stall")
FIELDS = {"path", "body", "status", "interim", "headerBytes", "lowerCaseNames", "contentLength", "headers",
          "sendBytes", "end", "holdHead"}
PADDING_NAME = "X-Padding: "


class Delivery:
    """One file's reply, written by itself onto the connection (the server hands it over)."""

    def __init__(self, given):
        unknown = set(given) - FIELDS
        if unknown:
            raise ValueError("unknown file fields: %s" % ", ".join(sorted(unknown)))
        path = given.get("path")
        if not isinstance(path, str) or not path.startswith(PREFIX):
            raise ValueError("path must be a text beginning with %r" % PREFIX)
        self.path = path
        try:
            self.body = base64.b64decode(given.get("body", ""), validate=True)
        except ValueError:
            raise ValueError("body must be base64") from None
        self.status = given.get("status", 200)
        self.interim = bool(given.get("interim", False))
        self.lower_case_names = bool(given.get("lowerCaseNames", False))
        # Absent: the body's length; null: no Content-Length line; else this text or number.
        self.content_length = given.get("contentLength", len(self.body))
        self.headers = list(given.get("headers", []))
        self.send_bytes = given.get("sendBytes", len(self.body))
        self.end = given.get("end", "close")
        self.hold_head = bool(given.get("holdHead", False))
        self.header_bytes = given.get("headerBytes")
        if self.end not in ENDS:
            raise ValueError("end must be one of %s" % ", ".join(ENDS))
        if not isinstance(self.send_bytes, int) or not 0 <= self.send_bytes <= len(self.body):
            raise ValueError("sendBytes must be a count up to the body's length")
        self.head = self._head()

    def _head(self):
        try:
            phrase = http.HTTPStatus(self.status).phrase
        except ValueError:
            phrase = "Status"
        lines = ["Content-Type: application/octet-stream"]
        if self.content_length is not None:
            lines.append("Content-Length: %s" % self.content_length)
        lines += self.headers + ["Connection: close"]
        if self.lower_case_names:
            lines = [name.lower() + ":" + value for name, _, value in (line.partition(":") for line in lines)]
        head = "HTTP/1.1 %d %s\r\n" % (self.status, phrase) + "".join(line + "\r\n" for line in lines)
        if self.header_bytes is not None:
            padding = self.header_bytes - len(head) - len("\r\n") - len(PADDING_NAME) - len("\r\n")
            if padding < 0:
                raise ValueError("headerBytes %r is below the %d bytes this head needs"
                                 % (self.header_bytes, len(head) + len(PADDING_NAME) + 4))
            name = PADDING_NAME.lower() if self.lower_case_names else PADDING_NAME
            head += name + "p" * padding + "\r\n"
        return (head + "\r\n").encode("latin-1")

    def deliver(self, connection, held):
        """Writes the reply, then ends as asked; gives the request log's outcome."""
        if self.hold_head:
            result = held.hold(connection)
            if result != stalls.RELEASED:
                return result
        interim = b"HTTP/1.1 100 Continue\r\n\r\n" if self.interim else b""
        try:
            connection.sendall(interim + self.head + self.body[:self.send_bytes])
        except OSError:
            return stalls.CLIENT_GONE
        if self.end == "stall":
            return "stalled, then " + held.hold(connection)
        if self.end == "reset":
            _reset(connection)
            return "reset"
        return "answered %d" % self.status


def _reset(connection):
    """Ends the connection with a reset: the last close of a socket that lingers for 0 s.

    The descriptor is swapped for a fresh unconnected socket, so that the server's own shutdown
    and close that follow cannot send an orderly end first, nor touch another descriptor.
    """
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as placeholder:
        os.dup2(placeholder.fileno(), connection.fileno())


class FileServer:
    name = "files"
    paths = ()
    prefixes = (PREFIX,)

    def __init__(self, platform):
        self._platform = platform
        self._lock = threading.Lock()
        self._files = {}

    def serve(self, request, entry):
        with self._lock:
            delivery = self._files.get(urllib.parse.unquote(request.path))
        if delivery is None:
            return Reply.text(404, "no file at %r" % request.path)
        return delivery

    def control(self, action, payload):
        if action != "put":
            return None
        delivery = Delivery(payload)
        with self._lock:
            self._files[delivery.path] = delivery
        return {"path": delivery.path, "headBytes": len(delivery.head)}

    def reset(self):
        with self._lock:
            self._files.clear()
