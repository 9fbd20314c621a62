"""The stand-in's side of a test's peer hold (tests/support/PeerHold.h), a folder on the test's machine.

A held delivery makes a named pipe of its own in the folder, opens it for reading and writing, and
renames it to end in ".held", which tells the test that it is held; while the folder's file
"holding" is there it then waits until the test writes a byte into the pipe. A folder that is gone,
or no longer holding, lets every delivery pass at once.
"""

import os
import secrets


class Gate:
    """One delivery's place in the hold; None from come_to when the hold lets it pass."""

    def __init__(self, fd, path):
        self._fd = fd
        self._path = path

    def fileno(self):
        return self._fd

    def leave(self):
        """Closes the pipe; a name that the test has not removed (the client went first) goes too."""
        os.close(self._fd)
        try:
            os.unlink(self._path)
        except FileNotFoundError:
            pass


def come_to(folder):
    coming = os.path.join(folder, "peer-" + secrets.token_hex(8))
    try:
        os.mkfifo(coming, 0o600)
        fd = os.open(coming, os.O_RDWR | os.O_NONBLOCK | os.O_CLOEXEC)
    except FileNotFoundError:
        return None
    gate = Gate(fd, coming + ".held")
    try:
        os.rename(coming, coming + ".held")
    except FileNotFoundError:
        gate.leave()
        return None
    # Looked for only once the test can see the gate: a test that stops holding meanwhile lets it go.
    if not os.path.exists(os.path.join(folder, "holding")):
        gate.leave()
        return None
    return gate


def valid_folder(folder):
    return isinstance(folder, str) and os.path.isabs(folder) and os.path.isdir(folder)
