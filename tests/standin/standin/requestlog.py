"""What the stand-in received: every request to a service, as it came over the wire."""

import base64
import threading


def _text_or_none(data):
    if data is None:
        return None
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return None


class RequestLog:
    """Thread-safe list of entries; each entry is a dict that its service fills in.

    Byte values (the body, a decrypted body) stay bytes inside; the JSON form gives
    them as base64 beside their UTF-8 text.
    """

    BYTE_FIELDS = ("body", "plaintext")

    def __init__(self):
        self._lock = threading.Lock()
        self._entries = []

    def add(self, **fields):
        entry = {"service": None, "malformed": None, "outcome": "received"}
        entry.update(fields)
        with self._lock:
            self._entries.append(entry)
        return entry

    def update(self, entry, **fields):
        with self._lock:
            entry.update(fields)

    def clear(self):
        with self._lock:
            self._entries.clear()

    def count(self):
        with self._lock:
            return len(self._entries)

    def field(self, index, name):
        """One field of one entry as raw bytes, or None for an unknown index or field."""
        with self._lock:
            if not 0 <= index < len(self._entries) or name not in self._entries[index]:
                return None
            value = self._entries[index][name]
        if value is None:
            return b""
        if isinstance(value, bytes):
            return value
        if name == "headers":
            return "".join(line + "\r\n" for line in value).encode("latin-1")
        if isinstance(value, str):
            return value.encode("utf-8")
        return None

    def to_json(self):
        with self._lock:
            entries = [dict(entry) for entry in self._entries]
        for index, entry in enumerate(entries):
            entry["index"] = index
            for name in self.BYTE_FIELDS:
                if name in entry:
                    data = entry[name]
                    entry[name + "Text"] = _text_or_none(data)
                    entry[name] = None if data is None else base64.b64encode(data).decode("ascii")
        return entries
