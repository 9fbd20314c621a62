"""Replies held back until a test releases them or the client goes away."""

import select
import socket
import threading

RELEASED = "released"
CLIENT_GONE = "client gone"
DROPPED = "dropped"


class Stalls:
    def __init__(self):
        self._lock = threading.Lock()
        self._waiting = []

    def hold(self, connection):
        """Blocks until released (RELEASED), dropped by a reset or shutdown (DROPPED),
        or until the client closes its end (CLIENT_GONE)."""
        wake_read, wake_write = socket.socketpair()
        with self._lock:
            self._waiting.append(wake_write)
        watched = [connection, wake_read]
        try:
            while True:
                readable, _, _ = select.select(watched, [], [])
                if wake_read in readable:
                    return RELEASED if wake_read.recv(1) == b"r" else DROPPED
                try:
                    # The bytes on the wire, also under TLS (whose own receive cannot peek): a TLS
                    # client's closing message counts as more sent.
                    peeked = socket.socket.recv(connection, 1, socket.MSG_PEEK)
                except OSError:
                    return CLIENT_GONE
                if not peeked:
                    return CLIENT_GONE
                # The client sent more (a pipelined request): only a wake-up or a release ends the hold now.
                watched = [wake_read]
        finally:
            with self._lock:
                if wake_write in self._waiting:
                    self._waiting.remove(wake_write)
            wake_read.close()
            wake_write.close()

    def release_all(self):
        return self._wake(b"r")

    def drop_all(self):
        return self._wake(b"d")

    def _wake(self, signal):
        with self._lock:
            waiting, self._waiting = self._waiting, []
            for wake_write in waiting:
                wake_write.send(signal)
        return len(waiting)
