"""Runs the stand-in on 127.0.0.1 and an ephemeral port, or the one --port names.

Prints one line, {"port": N}, once it accepts connections; nothing else goes to
standard output. Stops on SIGTERM or SIGINT, and with --watch-stdin also when its
standard input is closed (so it never outlives the test that started it).

With --demo FOLDER --game PROGRAM it serves a demo game version around PROGRAM, built in
FOLDER (new or empty), and answers as a launcher's normal run needs; its start line then
also holds the launcher's environment and the demo user's token (see README.md).

With --tls CERT KEY (any number of times) it serves the same over TLS as well, one port per
certificate; the start line then lists those ports, in order, as "tlsPorts".
"""

import argparse
import json
import os
import signal
import ssl
import sys
import threading

from . import demo
from .events import EventsServer
from .fileserver import FileServer
from .overlay import OverlaySite
from .server import Platform, StandinServer
from .versionfixture import FixtureError
from .webservice import WebService


def _tls_context(certificate, key):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    return context


def _port(text):
    if not text.isdigit() or int(text) > 65535:
        raise argparse.ArgumentTypeError("a port number from 0 to 65535, not %r" % text)
    return int(text)


def main():
    parser = argparse.ArgumentParser(prog="python3 -m standin", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--watch-stdin", action="store_true", help="stop when standard input is closed")
    parser.add_argument("--port", type=_port, default=0,
                        help="the port of the web service, the file server and the overlay site (default 0: one "
                             "the kernel picks); the events server and the TLS listeners always take their own")
    parser.add_argument("--demo", metavar="FOLDER", help="serve the demo, built in this new or empty folder")
    parser.add_argument("--game", metavar="PROGRAM", help="the demo game program (with --demo)")
    parser.add_argument("--rate", type=int, default=demo.DEFAULT_RATE,
                        help="the demo's download rate per file in bytes per second; 0 for no limit")
    parser.add_argument("--tls", nargs=2, action="append", default=[], metavar=("CERT", "KEY"),
                        help="also serve everything over TLS with this certificate chain and key (PEM files), on a "
                             "port of its own; may be given more than once")
    arguments = parser.parse_args()
    if (arguments.demo is None) != (arguments.game is None):
        parser.error("--demo and --game go together")
    if arguments.game is not None and not os.path.isfile(arguments.game):
        parser.error("the demo game %s is not a file" % arguments.game)
    if arguments.rate < 0:
        parser.error("--rate is a byte count per second, 0 for no limit")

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
    web_service = WebService(platform)
    file_server = FileServer(platform)
    events_server = EventsServer(platform, web_service)
    try:
        server = StandinServer([web_service, file_server, events_server, OverlaySite()], platform, port=arguments.port)
    except OSError as error:
        parser.error("--port %d: %s" % (arguments.port, error.strerror))
    try:
        tls_ports = [server.listen_tls(_tls_context(*files)) for files in arguments.tls]
    except (OSError, ssl.SSLError) as error:
        parser.error("--tls: %s" % error)
    server.start()
    start_line = {"port": server.port}
    if tls_ports:
        start_line["tlsPorts"] = tls_ports
    if arguments.demo is not None:
        base_url = "http://127.0.0.1:%d/" % server.port
        try:
            start_line.update(demo.start(base_url, arguments.demo, arguments.game, arguments.rate, web_service,
                                         file_server, events_server))
        except (OSError, FixtureError) as error:
            print("standin: the demo cannot start: %s" % error, file=sys.stderr)
            server.stop()
            sys.exit(2)
    print(json.dumps(start_line), flush=True)
    while not stop.wait(1.0):
        pass
    server.stop()


if __name__ == "__main__":
    main()
