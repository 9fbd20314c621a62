"""The file server: files under "/files/", each delivered the way the test asks, faults on the wire
included (an interim 100 head first, an exact head size, lower-case header names, another announced
length, a body cut off by a close, a reset or a stall, a slow body, a body held in the middle).

A file is either placed whole by a control call, or read from a folder on disk mounted under a path
(a game version's storage). Faults queued for a path replace the next deliveries of whatever is
there, one fault per request; a standing fault replaces all of them.

Requests are matched on their percent-decoded path, "\\" taken as "/"; GET and POST are answered alike.
"""

import base64
import collections
import http
import os
import socket
import struct
import threading
import time
import urllib.parse

from . import peerhold, stalls
from .wire import Reply

PREFIX = "/files/"
ENDS = ("close", "reset", "stall")
DELIVERY_FIELDS = {"status", "interim", "headerBytes", "lowerCaseNames", "contentType", "contentLength", "headers",
                   "sendBytes", "end", "holdHead", "holdAfter", "hold", "rate"}
PUT_FIELDS = DELIVERY_FIELDS | {"path", "body"}
FAULT_FIELDS = DELIVERY_FIELDS | {"body"}
MOUNT_FIELDS = {"path", "folder", "rate"}
PADDING_NAME = "X-Padding: "
# A slow body goes out in pieces of a fiftieth of its rate, so that it flows evenly.
PIECES_PER_SECOND = 50


def _key(path):
    return path.replace("\\", "/")


def _files_path(given, what="path"):
    path = given.get(what)
    if not isinstance(path, str) or not path.startswith(PREFIX):
        raise ValueError("%s must be a text beginning with %r" % (what, PREFIX))
    return _key(path)


def _unknown(given, known, what):
    unknown = set(given) - known
    if unknown:
        raise ValueError("unknown %s fields: %s" % (what, ", ".join(sorted(unknown))))


def _decoded_body(given):
    try:
        return base64.b64decode(given["body"], validate=True)
    except (TypeError, ValueError):
        raise ValueError("body must be base64") from None


def _delivery_fields(given):
    """The delivery's fields of a control call, its hold's folder there."""
    fields = {name: value for name, value in given.items() if name in DELIVERY_FIELDS}
    if "hold" in fields and not peerhold.valid_folder(fields["hold"]):
        raise ValueError("hold must be the absolute path of an existing folder")
    return fields


def _rate(given, default=None):
    rate = given.get("rate", default)
    if rate is not None and (type(rate) is not int or rate <= 0):
        raise ValueError("rate must be a positive number of bytes per second")
    return rate


class Delivery:
    """One file's reply, written by itself onto the connection (the server hands it over)."""

    def __init__(self, given, body, sleep):
        self.body = body
        self.status = given.get("status", 200)
        self.interim = bool(given.get("interim", False))
        self.lower_case_names = bool(given.get("lowerCaseNames", False))
        self.content_type = given.get("contentType", "application/octet-stream")
        # Absent: the body's length; null: no Content-Length line; else this text or number.
        self.content_length = given.get("contentLength", len(self.body))
        self.headers = list(given.get("headers", []))
        self.send_bytes = given.get("sendBytes", len(self.body))
        self.end = given.get("end", "close")
        self.hold_head = bool(given.get("holdHead", False))
        # Bytes of the body sent before the delivery is held; None: no hold within the body.
        self.hold_after = given.get("holdAfter")
        # The folder of a test's peer hold, whose word ends each hold instead of stalls/release.
        self.hold_folder = given.get("hold")
        self.header_bytes = given.get("headerBytes")
        self.rate = _rate(given)
        self._sleep = sleep
        if not isinstance(self.content_type, str) or not self.content_type or any(
                c in self.content_type for c in "\r\n"):
            raise ValueError("contentType must be a text of one line")
        if self.end not in ENDS:
            raise ValueError("end must be one of %s" % ", ".join(ENDS))
        if not isinstance(self.send_bytes, int) or not 0 <= self.send_bytes <= len(self.body):
            raise ValueError("sendBytes must be a count up to the body's length")
        if self.hold_after is not None and (type(self.hold_after) is not int
                                            or not 0 <= self.hold_after <= self.send_bytes):
            raise ValueError("holdAfter must be a count up to the bytes sent")
        # Looked for when the fault is placed: a hold that has gone since lets the delivery pass.
        if self.hold_folder is not None and not (isinstance(self.hold_folder, str) and os.path.isabs(self.hold_folder)):
            raise ValueError("hold must be an absolute path")
        self.head = self._head()

    def _head(self):
        try:
            phrase = http.HTTPStatus(self.status).phrase
        except ValueError:
            phrase = "Status"
        lines = ["Content-Type: " + self.content_type]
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
            result = held.hold(connection, self.hold_folder)
            if result != stalls.RELEASED:
                return result
        interim = b"HTTP/1.1 100 Continue\r\n\r\n" if self.interim else b""
        body = self.body[:self.send_bytes]
        before = self.send_bytes if self.hold_after is None else self.hold_after
        try:
            if self.rate is None:
                connection.sendall(interim + self.head + body[:before])
            else:
                connection.sendall(interim + self.head)
                self._send(connection, body[:before])
            if self.hold_after is not None:
                result = held.hold(connection, self.hold_folder)
                if result != stalls.RELEASED:
                    return "held, then " + result
            self._send(connection, body[before:])
        except OSError:
            return stalls.CLIENT_GONE
        if self.end == "stall":
            return "stalled, then " + held.hold(connection, self.hold_folder)
        if self.end == "reset":
            _reset(connection)
            return "reset"
        return "answered %d" % self.status

    def _send(self, connection, body):
        if self.rate is None:
            connection.sendall(body)
            return
        piece = max(1, self.rate // PIECES_PER_SECOND)
        for start in range(0, len(body), piece):
            chunk = body[start:start + piece]
            connection.sendall(chunk)
            self._sleep(len(chunk) / self.rate)


def _reset(connection):
    """Ends the connection with a reset: the last close of a socket that lingers for 0 s.

    The descriptor is swapped for a fresh unconnected socket, so that the server's own shutdown
    and close that follow cannot send an orderly end first, nor touch another descriptor.
    """
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as placeholder:
        os.dup2(placeholder.fileno(), connection.fileno())


class Mount:
    """A folder on disk served under a path that ends with "/"; nothing outside the folder is reachable."""

    def __init__(self, path, folder, rate):
        self.path = path
        self.folder = os.path.realpath(folder)
        self.rate = rate

    def read(self, key):
        """The bytes of the regular file that the path names below the folder, or None."""
        parts = key[len(self.path):].split("/")
        if any(part in ("", ".", "..") or "\0" in part for part in parts):
            return None
        path = os.path.realpath(os.path.join(self.folder, *parts))
        if os.path.commonpath([path, self.folder]) != self.folder or not os.path.isfile(path):
            return None
        try:
            with open(path, "rb") as file:
                return file.read()
        except OSError:
            return None


class FileServer:
    name = "files"
    paths = ()
    prefixes = (PREFIX,)

    def __init__(self, platform, sleep=time.sleep):
        self._platform = platform
        self._sleep = sleep
        self._lock = threading.Lock()
        self._files = {}
        self._mounts = {}
        self._faults = collections.defaultdict(collections.deque)
        self._standing = {}

    def serve(self, request, entry):
        key = _key(urllib.parse.unquote(request.path))
        with self._lock:
            queued = self._faults.get(key)
            fault = queued.popleft() if queued else self._standing.get(key)
        body, rate = self._content(key)
        if fault is not None:
            fields, fault_body = fault
            body = fault_body if fault_body is not None else (body or b"")
            fields = dict(fields, rate=_rate(fields, rate))
            fields["sendBytes"] = min(fields.get("sendBytes", len(body)), len(body))
            if "holdAfter" in fields:
                fields["holdAfter"] = min(fields["holdAfter"], fields["sendBytes"])
            return Delivery(fields, body, self._sleep)
        with self._lock:
            placed = self._files.get(key)
        if placed is not None:
            return placed
        if body is None:
            return Reply.text(404, "no file at %r" % request.path)
        return Delivery({"rate": rate}, body, self._sleep)

    def _content(self, key):
        """The body and rate of what the path names: a placed file, else a mounted one; (None, None)."""
        with self._lock:
            placed = self._files.get(key)
            mounts = [mount for path, mount in self._mounts.items() if key.startswith(path)]
        if placed is not None:
            return placed.body, placed.rate
        if not mounts:
            return None, None
        mount = max(mounts, key=lambda candidate: len(candidate.path))
        return mount.read(key), mount.rate

    def control(self, action, payload):
        operations = {"put": self._put, "mount": self._mount, "faults": self._queue_faults}
        operation = operations.get(action)
        return None if operation is None else operation(payload)

    def _put(self, given):
        _unknown(given, PUT_FIELDS, "file")
        path = _files_path(given)
        fields = _delivery_fields(given)
        delivery = Delivery(fields, _decoded_body({"body": given.get("body", "")}), self._sleep)
        with self._lock:
            self._files[path] = delivery
        return {"path": path, "headBytes": len(delivery.head)}

    def _mount(self, given):
        _unknown(given, MOUNT_FIELDS, "mount")
        path = _files_path(given)
        if not path.endswith("/"):
            raise ValueError("a mount path ends with '/'")
        folder = given.get("folder")
        if not isinstance(folder, str) or not os.path.isabs(folder) or not os.path.isdir(folder):
            raise ValueError("folder must be the absolute path of an existing folder")
        mount = Mount(path, folder, _rate(given))
        with self._lock:
            self._mounts[path] = mount
        return {"path": path, "folder": mount.folder}

    def _queue_faults(self, given):
        _unknown(given, {"path", "faults", "always"}, "faults")
        path = _files_path(given)
        faults = given.get("faults", [])
        if not isinstance(faults, list):
            raise ValueError("faults must be a list")
        checked = [self._checked_fault(path, fault) for fault in faults]
        standing = given.get("always")
        if standing is not None:
            standing = self._checked_fault(path, standing)
        with self._lock:
            if "always" in given:
                self._standing.pop(path, None)
                if standing is not None:
                    self._standing[path] = standing
            self._faults[path].extend(checked)
            return {"queued": len(self._faults[path])}

    def _checked_fault(self, path, given):
        """A fault as (delivery fields, its own body or None), checked against what the path holds now."""
        if not isinstance(given, dict):
            raise ValueError("a fault must be a JSON object")
        _unknown(given, FAULT_FIELDS, "fault")
        own_body = _decoded_body(given) if "body" in given else None
        fields = _delivery_fields(given)
        body = own_body if own_body is not None else (self._content(path)[0] or b"")
        Delivery(fields, body, self._sleep)
        return fields, own_body

    def reset(self):
        with self._lock:
            self._files.clear()
            self._mounts.clear()
            self._faults.clear()
            self._standing.clear()
