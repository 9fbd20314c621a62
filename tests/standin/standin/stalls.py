"""Replies held back until a test releases them or the client goes away."""

import select
import socket
import threading

from . import peerhold

RELEASED = "released"
CLIENT_GONE = "client gone"
DROPPED = "dropped"


class Stalls:
    def __init__(self):
        self._lock = threading.Lock()
        self._waiting = []

    def hold(self, connection, folder=None):
        """Blocks until released (RELEASED), dropped by a reset or shutdown (DROPPED),
        or until the client closes its end (CLIENT_GONE). With the folder of a test's peer hold,
        the test's word there releases it instead of release_all."""
        gate = None
        if folder is not None:
            gate = peerhold.come_to(folder)
            if gate is None:
                return RELEASED
        wake_read, wake_write = socket.socketpair()
        with self._lock:
            self._waiting.append((wake_write, gate is None))
        watched = [connection, wake_read] + ([gate] if gate is not None else [])
        try:
            while True:
                readable, _, _ = select.select(watched, [], [])
                if wake_read in readable:
                    return RELEASED if wake_read.recv(1) == b"r" else DROPPED
                if gate is not None and gate in readable:
                    return RELEASED
                try:
                    # The bytes on the wire, also under TLS (whose own receive cannot peek): a TLS
                    # client's closing message counts as more sent.
                    peeked = socket.socket.recv(connection, 1, socket.MSG_PEEK)
                except OSError:
                    return CLIENT_GONE
                if not peeked:
                    return CLIENT_GONE
                # The client sent more (a pipelined request): only a wake-up or a release ends the hold now.
                watched = [wake_read] + ([gate] if gate is not None else [])
        finally:
            with self._lock:
                self._waiting = [waiting for waiting in self._waiting if waiting[0] is not wake_write]
            wake_read.close()
            wake_write.close()
            if gate is not None:
                gate.leave()

    def release_all(self):
        """Releases the holds that wait for it (not those of a peer hold); their number."""
        return self._wake(b"r", lambda releasable: releasable)

    def drop_all(self):
        return self._wake(b"d", lambda releasable: True)

    def _wake(self, signal, chosen):
        with self._lock:
            woken = [waiting for waiting in self._waiting if chosen(waiting[1])]
            self._waiting = [waiting for waiting in self._waiting if not chosen(waiting[1])]
            for wake_write, _ in woken:
                wake_write.send(signal)
        return len(woken)
