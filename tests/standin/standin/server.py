"""The stand-in's HTTP/1.1 server: strict request reading, routing, scripted reply delivery.

Services own paths (the web service owns "/WebObjects.ashx"); everything under
"/_standin/" is the control interface of the tests and is not recorded.
"""

import socketserver
import sys
import threading
import traceback

from . import control, stalls
from .crypto import Keys
from .requestlog import RequestLog
from .wire import Malformed, Reply, read_request

CONTROL_PREFIX = "/_standin/"


class Platform:
    """What the services share: the request log, the keys, the held replies.

    notes is where a rejected request is reported in one line (None for nowhere), so
    that a failing test's output shows what the stand-in refused.
    """

    def __init__(self, notes=sys.stderr):
        self.notes = notes
        self.log = RequestLog()
        self.keys = Keys()
        self.stalls = stalls.Stalls()


def _log_fields(fields):
    target = fields.get("target")
    path, separator, query = (target or "").partition("?")
    return dict(requestLine=fields.get("request_line"), method=fields.get("method"), target=target,
                path=path if target is not None else None, query=query if separator else None,
                version=fields.get("version"), headers=list(fields.get("header_lines", [])),
                body=fields.get("body"))


class _Connection(socketserver.StreamRequestHandler):
    def handle(self):
        platform = self.server.platform
        while True:
            fields = {}
            try:
                request = read_request(self.rfile, self.wfile, fields)
            except Malformed as malformed:
                self._send_rejection(platform.log.add(**_log_fields(fields)), str(malformed))
                return
            except OSError:
                return
            if request is None:
                return
            if request.path.startswith(CONTROL_PREFIX):
                reply = self.server.control.handle(request)
                self._send(reply, close=request.wants_close())
            elif not self._serve(request, fields):
                return
            if request.wants_close():
                return

    def _serve(self, request, fields):
        """Answers a service request; False when the connection is to be closed."""
        platform = self.server.platform
        entry = platform.log.add(**_log_fields(fields))
        service = self.server.service_for(request.path)
        if service is None:
            self._send_rejection(entry, "no stand-in service at %r" % request.path)
            return False
        platform.log.update(entry, service=service.name)
        try:
            reply = service.serve(request, entry)
        except Malformed as malformed:
            self._send_rejection(entry, str(malformed))
            return False
        except Exception:
            traceback.print_exc(file=sys.stderr)
            platform.log.update(entry, outcome="stand-in error")
            self._send(Reply.text(500, "stand-in error; see its standard error"), close=True)
            return False
        return self._deliver(reply, entry)

    def _deliver(self, reply, entry):
        log = self.server.platform.log
        if hasattr(reply, "deliver"):
            # A reply that writes itself, faults on the wire included; the connection ends after it.
            log.update(entry, outcome=reply.deliver(self.connection, self.server.platform.stalls))
            return False
        if reply.stall:
            log.update(entry, outcome="stalled")
            result = self.server.platform.stalls.hold(self.connection)
            if result != stalls.RELEASED:
                log.update(entry, outcome=result)
                return False
        if reply.close_without_reply:
            log.update(entry, outcome="closed without reply")
            return False
        log.update(entry, outcome="answered %d" % reply.status)
        close = reply.content_length is not None
        self._send(reply, close=close)
        return not close

    def _send_rejection(self, entry, message):
        platform = self.server.platform
        platform.log.update(entry, malformed=message, outcome="rejected")
        if platform.notes is not None:
            print("standin: rejected %r: %s" % (entry.get("requestLine"), message), file=platform.notes, flush=True)
        self._send(Reply.text(400, "Malformed request: " + message), close=True)

    def _send(self, reply, close):
        try:
            self.wfile.write(reply.encode(close))
            self.wfile.flush()
        except OSError:
            pass


class StandinServer(socketserver.ThreadingTCPServer):
    """tls, an ssl.SSLContext of the server side, makes the listener speak TLS only; port 0 is one the
    kernel picks."""

    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, services, platform, tls=None, port=0):
        self.platform = platform
        self.services = list(services)
        self.services_by_path = {path: service for service in self.services for path in service.paths}
        self.control = control.Control(platform, self.services)
        self.tls = tls
        # Listeners of the same services over TLS, each with a certificate of its own.
        self.tls_listeners = []
        super().__init__(("127.0.0.1", port), _Connection)

    def listen_tls(self, context):
        """Serves the same services over TLS with the context's certificate; gives the new port."""
        listener = StandinServer(self.services, self.platform, tls=context)
        self.tls_listeners.append(listener)
        return listener.port

    def get_request(self):
        connection, address = super().get_request()
        if self.tls is not None:
            # The handshake runs on the connection's own thread, at its first read; one that fails
            # ends the connection there like any other failed read.
            connection = self.tls.wrap_socket(connection, server_side=True, do_handshake_on_connect=False)
        return connection, address

    def service_for(self, path):
        """The service owning the exact path, else the first whose prefixes hold it; or None."""
        service = self.services_by_path.get(path)
        if service is not None:
            return service
        return next((service for service in self.services
                     if any(path.startswith(prefix) for prefix in getattr(service, "prefixes", ()))), None)

    @property
    def port(self):
        return self.server_address[1]

    def start(self):
        for server in [self] + self.tls_listeners:
            # A short poll interval, so that a stop takes effect at once.
            thread = threading.Thread(target=server.serve_forever, args=(0.02,), name="standin-server", daemon=True)
            thread.start()
        # Services with listeners of their own (the events server) run beside it.
        for service in self.services:
            if hasattr(service, "start"):
                service.start()

    def stop(self):
        for server in [self] + self.tls_listeners:
            server.shutdown()
        self.platform.stalls.drop_all()
        for server in [self] + self.tls_listeners:
            server.server_close()
        for service in self.services:
            if hasattr(service, "stop"):
                service.stop()
