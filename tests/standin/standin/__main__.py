"""Runs the stand-in on 127.0.0.1 and an ephemeral port.

Prints one line, {"port": N}, once it accepts connections; nothing else goes to
standard output. Stops on SIGTERM or SIGINT, and with --watch-stdin also when its
standard input is closed (so it never outlives the test that started it).
"""

import argparse
import json
import os
import signal
import sys
import threading

from .fileserver import FileServer
from .server import Platform, StandinServer
from .webservice import WebService


def main():
    parser = argparse.ArgumentParser(prog="python3 -m standin", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--watch-stdin", action="store_true", help="stop when standard input is closed")
    arguments = parser.parse_args()

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    signal.signal(signal.SIGINT, lambda *_: stop.set())
    if arguments.watch_stdin:
        def watch():
            while os.read(sys.stdin.fileno(), 4096):
                pass
            stop.set()
        threading.Thread(target=watch, name="stdin-watch", daemon=True).start()

    platform = Platform()
    server = StandinServer([WebService(platform), FileServer(platform)], platform)
    server.start()
    print(json.dumps({"port": server.port}), flush=True)
    while not stop.wait(1.0):
        pass
    server.stop()


if __name__ == "__main__":
    main()
