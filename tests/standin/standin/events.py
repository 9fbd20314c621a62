"""The platform's events server: TCP on 127.0.0.1, both ways in frames of a 16-bit little-endian
payload length and the payload, whose first byte is the packet type.

A client sends register (0) and keep-alive (1), each with its listener id's text form. Every frame a
client sends is recorded per connection, raw and decoded; a frame that is not exactly one of those two,
in that order, is recorded with its fault and the connection is closed. A register is answered as the
test scripts it, by default "registered" (2) for a listener id that a scripted registration gave out
and "listener id not found" (3) for any other. The test pushes everything else: new events (6),
relocations (9), other packets and any raw bytes, in pieces if it likes, one piece per control call.

The web service's registration reply names a base port and clients connect at that port + 2. The
listeners here take ephemeral ports, so a reply names the listener's own port - 2 (nothing has to
listen there).

One thread owns every socket and all the recorded state; control calls hand their work to it and wait
for the result, so that what a test reads and sends is ordered with what the clients send.
"""

import collections
import copy
import queue
import re
import secrets
import selectors
import socket
import struct
import sys
import threading
import traceback

from . import binaryform

HOST = "127.0.0.1"
BASE_PORT_OFFSET = 2
MAX_PAYLOAD = 0xFFFF
# Bounds on the stand-in's own waits: a send to a client that reads nothing, a control call.
SEND_TIMEOUT = 5.0
CALL_TIMEOUT = 10.0

CLIENT_PACKETS = {0: "register", 1: "keepAlive"}
PACKETS = {"registered": 2, "listenerIdNotFound": 3, "listenerIdNotFoundEntityDeleted": 4,
           "newEventAvailable": 6, "listenerRelocated": 9}
LISTENER_ID = re.compile(rb"(0|[1-9][0-9]{0,2})-[0-9A-Fa-f]{32}")
DOTTED = re.compile(r"(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})")
REGISTRATION_METHODS = ("RegisterListener", "RegisterListenerWeb")


def _unknown(given, known, what):
    if not isinstance(given, dict):
        raise ValueError("%s must be a JSON object" % what)
    unknown = set(given) - known
    if unknown:
        raise ValueError("unknown %s fields: %s" % (what, ", ".join(sorted(unknown))))


def _flag(given, name):
    value = given.get(name, False)
    if type(value) is not bool:
        raise ValueError("%s must be true or false" % name)
    return value


def _is_listener_id(text):
    """Whether the bytes are a listener id's text form: the shard (0 to 255) in decimal, "-", 32 digits."""
    match = LISTENER_ID.fullmatch(text)
    return match is not None and int(match.group(1)) <= 255


def _same_listener(a, b):
    # Listener ids compare as the platform's identifiers do: the digits ignoring case.
    return a.lower() == b.lower()


def frame(payload):
    return len(payload).to_bytes(2, "little") + payload


def _pieces(data, given):
    """The bytes cut as asked: whole (None), n bytes at a time (an integer) or by a list of sizes."""
    if given is None:
        return [data]
    if type(given) is int and given > 0:
        return [data[start:start + given] for start in range(0, len(data), given)]
    if (isinstance(given, list) and given and all(type(size) is int and size > 0 for size in given)
            and sum(given) == len(data)):
        starts = [sum(given[:i]) for i in range(len(given))]
        return [data[start:start + size] for start, size in zip(starts, given)]
    raise ValueError("pieces must be a positive byte count, or a list of positive sizes that add up to the "
                     "%d bytes to send" % len(data))


class _Server:
    """One listening socket. One that does not accept keeps its single queue place taken by a
    connection of its own, so that the kernel drops every further handshake: a connect stays pending."""

    def __init__(self, index, accepting):
        self.index = index
        self.accepting = accepting
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.bind((HOST, 0))
        self.socket.listen(16 if accepting else 0)
        self.port = self.socket.getsockname()[1]
        self._filler = None if accepting else socket.create_connection((HOST, self.port), timeout=SEND_TIMEOUT)

    def describe(self):
        return {"server": self.index, "host": HOST, "port": self.port, "basePort": self.port - BASE_PORT_OFFSET,
                "accepting": self.accepting}

    def close(self):
        if self._filler is not None:
            self._filler.close()
        self.socket.close()


class _Connection:
    def __init__(self, index, sock, server, client_port):
        self.socket = sock
        self.buffer = bytearray()
        self.held = collections.deque()
        self.record = {"index": index, "server": server.index, "serverPort": server.port, "clientPort": client_port,
                       "open": True, "end": None, "fault": None, "listenerId": None, "registered": False,
                       "frames": [], "partialFrame": "", "sent": []}

    @property
    def index(self):
        return self.record["index"]

    @property
    def open(self):
        return self.record["open"]


class EventsServer:
    name = "events"
    paths = ()

    def __init__(self, platform, web_service):
        self._platform = platform
        self._web_service = web_service
        self._calls = queue.Queue()
        self._wake_read, self._wake_write = socket.socketpair()
        self._selector = selectors.DefaultSelector()
        self._selector.register(self._wake_read, selectors.EVENT_READ, None)
        self._servers = []
        self._add_server({})
        self._connections = []
        self._answers = collections.deque()
        self._standing = None
        self._known = []
        self._running = True
        self._thread = threading.Thread(target=self._run, name="standin-events", daemon=True)

    @property
    def port(self):
        return self._servers[0].port

    def start(self):
        self._thread.start()

    def stop(self):
        self._call(self._shut_down)
        self._thread.join(CALL_TIMEOUT)

    def reset(self):
        self._call(self._reset)

    def control(self, action, payload):
        operations = {"registration": self._registration, "answers": self._script_answers, "send": self._send_call,
                      "continue": self._continue_call, "close": self._close_call, "servers": self._add_server}
        operation = operations.get(action)
        return None if operation is None else self._call(operation, payload)

    def query(self, parts):
        """GET below events/: the servers, the recorded connections, one frame's raw bytes; None if unknown."""
        if parts == ["servers"]:
            return self._call(lambda: [server.describe() for server in self._servers])
        if parts == ["connections"]:
            return self._call(lambda: [copy.deepcopy(connection.record) for connection in self._connections])
        if len(parts) == 2 and parts[0] == "connections":
            return self._call(lambda: copy.deepcopy(self._recorded(parts[1]).record))
        if len(parts) == 4 and parts[0] == "connections" and parts[2] == "frames":
            return self._call(self._raw_frame, parts[1], parts[3])
        return None

    # --- the socket thread ---

    def _call(self, function, *arguments):
        done = threading.Event()
        outcome = {}
        self._calls.put((function, arguments, done, outcome))
        self._wake_write.send(b"x")
        if not done.wait(CALL_TIMEOUT):
            raise RuntimeError("the events server did not carry out the call in %g s" % CALL_TIMEOUT)
        if "error" in outcome:
            raise outcome["error"]
        return outcome["result"]

    def _run(self):
        while self._running:
            for key, _ in self._selector.select():
                try:
                    self._dispatch(key.data)
                except Exception:
                    traceback.print_exc(file=sys.stderr)
                    if isinstance(key.data, _Connection) and key.data.open:
                        self._end(key.data, "stand-in error")
        self._selector.close()
        self._wake_read.close()
        self._wake_write.close()

    def _dispatch(self, what):
        if what is None:
            self._run_calls()
        elif isinstance(what, _Server):
            self._accept(what)
        elif what.open:
            self._receive(what)

    def _run_calls(self):
        self._wake_read.recv(4096)
        while True:
            try:
                function, arguments, done, outcome = self._calls.get_nowait()
            except queue.Empty:
                return
            try:
                outcome["result"] = function(*arguments)
            except Exception as error:
                outcome["error"] = error
            done.set()

    def _accept(self, server):
        try:
            sock, (_, client_port) = server.socket.accept()
        except OSError:
            return
        sock.settimeout(SEND_TIMEOUT)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        connection = _Connection(len(self._connections), sock, server, client_port)
        self._connections.append(connection)
        self._selector.register(sock, selectors.EVENT_READ, connection)

    def _receive(self, connection):
        try:
            data = connection.socket.recv(65536)
        except OSError as error:
            self._end(connection, "client reset" if isinstance(error, ConnectionResetError) else str(error))
            return
        if not data:
            if len(connection.buffer) == 1:
                self._fault(connection, "the connection ended inside a frame's length, after 1 of its 2 bytes")
            elif connection.buffer:
                self._fault(connection, "the connection ended inside a frame, after %d of its %d bytes"
                            % (len(connection.buffer), 2 + connection.buffer[0] + 256 * connection.buffer[1]))
            self._end(connection, "client closed")
            return
        connection.buffer += data
        while connection.open and len(connection.buffer) >= 2:
            size = 2 + connection.buffer[0] + 256 * connection.buffer[1]
            if len(connection.buffer) < size:
                break
            raw = bytes(connection.buffer[:size])
            del connection.buffer[:size]
            self._on_frame(connection, raw)
        connection.record["partialFrame"] = connection.buffer.hex()

    def _on_frame(self, connection, raw):
        payload = raw[2:]
        frame_record = {"index": len(connection.record["frames"]), "raw": raw.hex(), "length": len(payload),
                        "type": payload[0] if payload else None, "kind": None, "listenerId": None,
                        "knownListener": None, "fault": None, "answer": None}
        connection.record["frames"].append(frame_record)
        fault = self._check(connection, payload, frame_record)
        if fault is not None:
            frame_record["fault"] = fault
            self._fault(connection, fault)
            self._end(connection, "refused")
        elif frame_record["kind"] == "register":
            self._answer_register(connection, frame_record)

    def _check(self, connection, payload, frame_record):
        """The fault of a client's frame, or None; fills in what the frame says."""
        if not payload:
            return "a frame of length 0; a client's frame holds at least its packet type"
        kind = CLIENT_PACKETS.get(payload[0])
        if kind is None:
            return "packet type %d is none that a client sends (0 register, 1 keep-alive)" % payload[0]
        frame_record["kind"] = kind
        text = payload[1:]
        if not _is_listener_id(text):
            return ("the %s's listener id %r is not its text form: the shard (0 to 255) in decimal, '-', "
                    "32 hexadecimal digits, nothing after them" % (kind, text))
        listener_id = text.decode("ascii")
        frame_record["listenerId"] = listener_id
        frame_record["knownListener"] = any(_same_listener(listener_id, known) for known in self._known)
        record = connection.record
        if kind == "register":
            if record["listenerId"] is not None:
                return "a second register on one connection; the first named %s" % record["listenerId"]
            record["listenerId"] = listener_id
            return None
        if record["listenerId"] is None:
            return "a keep-alive before any register on this connection"
        if not _same_listener(listener_id, record["listenerId"]):
            return "the keep-alive names %s, the connection's register %s" % (listener_id, record["listenerId"])
        if not record["registered"]:
            return "a keep-alive before the server confirmed the registration"
        return None

    def _answer_register(self, connection, frame_record):
        answer = self._answers.popleft() if self._answers else self._standing
        if answer is None:
            answer = [self._packet({"packet": "registered" if frame_record["knownListener"] else "listenerIdNotFound"})]
        frame_record["answer"] = [name for name, _ in answer]
        if answer:
            self._send_packets(connection, answer)

    def _fault(self, connection, fault):
        connection.record["fault"] = fault
        if self._platform.notes is not None:
            print("standin: events connection %d: %s" % (connection.index, fault),
                  file=self._platform.notes, flush=True)

    def _end(self, connection, how, reset=False):
        self._selector.unregister(connection.socket)
        if reset:
            # A close that lingers for 0 s sends a reset instead of an orderly end.
            connection.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.socket.close()
        connection.held.clear()
        connection.record.update(open=False, end=how)

    def _send(self, connection, data):
        """False when the send failed; the connection is closed then."""
        try:
            connection.socket.sendall(data)
        except OSError as error:
            self._end(connection, "send failed: %s" % error)
            return False
        connection.record["sent"].append(data.hex())
        return True

    def _send_packets(self, connection, packets, pieces=None, step=False):
        data = b"".join(frame(payload) for _, payload in packets)
        if any(name == "registered" for name, _ in packets):
            connection.record["registered"] = True
        return self._send_pieces(connection, data, pieces, step)

    def _send_pieces(self, connection, data, pieces, step):
        cut = _pieces(data, pieces)
        if step:
            connection.held.extend(cut[1:])
            cut = cut[:1]
        for piece in cut:
            if not self._send(connection, piece):
                raise ValueError("the send on events connection %d failed (%s)"
                                 % (connection.index, connection.record["end"]))
        return sum(len(piece) for piece in cut)

    # --- what the control calls do, on the socket thread ---

    def _packet(self, spec):
        """(name, payload) of one packet's description."""
        if isinstance(spec, dict) and "payload" in spec:
            _unknown(spec, {"payload"}, "packet")
            return "payload", self._checked_payload(binaryform.hex_bytes(spec["payload"], "payload"))
        name = spec.get("packet") if isinstance(spec, dict) else None
        if name not in PACKETS:
            raise ValueError("a packet is {\"packet\": one of %s, ...} or {\"payload\": hex}, not %r"
                             % (", ".join(PACKETS), spec))
        if name == "newEventAvailable":
            _unknown(spec, {"packet", "name", "record", "fields", "size"}, "packet")
            return name, self._checked_payload(bytes([PACKETS[name]]) + self._event_data(spec))
        if name == "listenerRelocated":
            _unknown(spec, {"packet", "ip", "port", "server"}, "packet")
            return name, bytes([PACKETS[name]]) + self._relocation(spec)
        _unknown(spec, {"packet"}, "packet")
        return name, bytes([PACKETS[name]])

    @staticmethod
    def _checked_payload(payload):
        if len(payload) > MAX_PAYLOAD:
            raise ValueError("a payload of %d bytes does not fit a frame (at most %d); send it as hex"
                             % (len(payload), MAX_PAYLOAD))
        return payload

    @staticmethod
    def _event_data(spec):
        """The event data size, the event name with its 1-byte length, the record's binary form."""
        if "name" not in spec:
            raise ValueError("a newEventAvailable packet needs the event's name")
        if "record" in spec and "fields" in spec:
            raise ValueError("give the record as hex (record) or described (fields), not both")
        if "fields" in spec:
            record = binaryform.record_bytes(spec["fields"])
        else:
            record = binaryform.hex_bytes(spec.get("record", ""), "record")
        data = binaryform.text_bytes(spec["name"], 1, "event name") + record
        size = spec.get("size", len(data))
        if type(size) is not int or not 0 <= size <= 0xFFFF:
            raise ValueError("size must be an event data size of 0 to 65535")
        return size.to_bytes(2, "little") + data

    def _relocation(self, spec):
        """The new server's IPv4 address, first number first, and its base port, little-endian."""
        server = self._server(spec.get("server", 0))
        address = spec.get("ip", HOST)
        match = DOTTED.fullmatch(address) if isinstance(address, str) else None
        if match is None or any(int(number) > 255 for number in match.groups()):
            raise ValueError("ip %r is not a dotted IPv4 address" % (address,))
        port = spec.get("port", server.port - BASE_PORT_OFFSET)
        if type(port) is not int or not 0 <= port <= 0xFFFF:
            raise ValueError("port must be a base port of 0 to 65535")
        return bytes(int(number) for number in match.groups()) + port.to_bytes(2, "little")

    def _server(self, index):
        if type(index) is not int or not 0 <= index < len(self._servers):
            raise ValueError("no events server %r" % (index,))
        return self._servers[index]

    def _registration(self, given):
        """Scripts the web service's registration reply, pointing at one of the events servers."""
        _unknown(given, {"listenerId", "aesKey", "ip", "port", "server", "method", "always"}, "registration")
        listener_id = given.get("listenerId", "1-" + secrets.token_hex(16))
        if not isinstance(listener_id, str) or not _is_listener_id(listener_id.encode("utf-8")):
            raise ValueError("listenerId %r is not a Uuid's text form (0 to 255, '-', 32 hexadecimal digits)"
                             % (listener_id,))
        shard, digits = listener_id.split("-")
        aes_key = given.get("aesKey", secrets.token_hex(48))
        ip = given.get("ip", HOST)
        port = given.get("port", self._server(given.get("server", 0)).port - BASE_PORT_OFFSET)
        method = given.get("method", REGISTRATION_METHODS[0])
        if not isinstance(aes_key, str) or not isinstance(ip, str):
            raise ValueError("aesKey and ip must be texts")
        if type(port) is not int or not -2 ** 31 <= port < 2 ** 31:
            raise ValueError("port must be a 32-bit integer")
        if method not in REGISTRATION_METHODS:
            raise ValueError("method must be one of %s" % ", ".join(REGISTRATION_METHODS))
        result = {"ListenerId": {"Shard": int(shard), "Id": digits}, "EventsServerIP": ip, "EventsServerPort": port,
                  "AESKey": aes_key}
        script = {"webObject": "Notifications", "method": method}
        if _flag(given, "always"):
            script["always"] = {"result": result}
        else:
            script["answers"] = [{"result": result}]
        queued = self._web_service.control("answers", script)["queued"]
        # The encrypted web methods use the listener's key, when it is one.
        if re.fullmatch(r"[0-9A-Fa-f]{96}", aes_key):
            self._platform.keys.set_aes(aes_key)
        self._known.append(listener_id)
        return {"listenerId": listener_id, "aesKey": aes_key, "result": result, "queued": queued}

    def _script_answers(self, given):
        _unknown(given, {"answers", "always"}, "answers")
        answers = given.get("answers", [])
        if not isinstance(answers, list):
            raise ValueError("answers must be a list")
        checked = [self._answer(answer) for answer in answers]
        if "always" in given:
            self._standing = None if given["always"] is None else self._answer(given["always"])
        self._answers.extend(checked)
        return {"queued": len(self._answers)}

    def _answer(self, given):
        _unknown(given, {"packets"}, "answer")
        packets = given.get("packets")
        if not isinstance(packets, list):
            raise ValueError("an answer is {\"packets\": [packet, ...]}; an empty list answers nothing")
        return [self._packet(spec) for spec in packets]

    def _connection(self, given):
        """The connection a call names, else the newest open one; it must be open."""
        if "connection" not in given:
            open_ones = [connection for connection in self._connections if connection.open]
            if not open_ones:
                raise ValueError("no events connection is open")
            return open_ones[-1]
        connection = self._recorded(given["connection"])
        if not connection.open:
            raise ValueError("events connection %d has ended (%s)" % (connection.index, connection.record["end"]))
        return connection

    def _recorded(self, index):
        if isinstance(index, str) and index.isdigit():
            index = int(index)
        if type(index) is not int or not 0 <= index < len(self._connections):
            raise ValueError("no events connection %r" % (index,))
        return self._connections[index]

    def _raw_frame(self, connection_index, frame_index):
        frames = self._recorded(connection_index).record["frames"]
        if not frame_index.isdigit() or int(frame_index) >= len(frames):
            raise ValueError("no frame %r of events connection %s" % (frame_index, connection_index))
        return bytes.fromhex(frames[int(frame_index)]["raw"])

    def _send_call(self, given):
        _unknown(given, {"connection", "packets", "hex", "pieces", "step"}, "send")
        connection = self._connection(given)
        if connection.held:
            raise ValueError("events connection %d still holds %d pieces of an earlier send (events/continue)"
                             % (connection.index, len(connection.held)))
        if ("packets" in given) == ("hex" in given):
            raise ValueError("give either packets or hex")
        pieces, step = given.get("pieces"), _flag(given, "step")
        if "hex" in given:
            data = binaryform.hex_bytes(given["hex"])
            if not data:
                raise ValueError("hex holds nothing to send")
            sent = self._send_pieces(connection, data, pieces, step)
        else:
            if not isinstance(given["packets"], list) or not given["packets"]:
                raise ValueError("packets must be a list of at least one packet")
            packets = [self._packet(spec) for spec in given["packets"]]
            data = b"".join(frame(payload) for _, payload in packets)
            sent = self._send_packets(connection, packets, pieces, step)
        return {"connection": connection.index, "bytes": data.hex(), "sent": sent, "held": len(connection.held)}

    def _continue_call(self, given):
        _unknown(given, {"connection"}, "continue")
        connection = self._connection(given)
        if not connection.held:
            raise ValueError("events connection %d holds no pieces" % connection.index)
        piece = connection.held.popleft()
        held = len(connection.held)
        if not self._send(connection, piece):
            raise ValueError("the send on events connection %d failed (%s)" % (connection.index,
                                                                                connection.record["end"]))
        return {"connection": connection.index, "sent": len(piece), "held": held}

    def _close_call(self, given):
        _unknown(given, {"connection", "end"}, "close")
        connection = self._connection(given)
        end = given.get("end", "close")
        if end not in ("close", "reset"):
            raise ValueError("end must be close or reset")
        self._end(connection, "stand-in " + ("reset" if end == "reset" else "closed"), reset=end == "reset")
        return {"connection": connection.index}

    def _add_server(self, given):
        _unknown(given, {"accepting"}, "server")
        accepting = given.get("accepting", True)
        if type(accepting) is not bool:
            raise ValueError("accepting must be true or false")
        server = _Server(len(self._servers), accepting)
        self._servers.append(server)
        if server.accepting:
            self._selector.register(server.socket, selectors.EVENT_READ, server)
        return server.describe()

    def _reset(self):
        for connection in self._connections:
            if connection.open:
                self._end(connection, "stand-in closed")
        self._connections.clear()
        for server in self._servers[1:]:
            if server.accepting:
                self._selector.unregister(server.socket)
            server.close()
        del self._servers[1:]
        self._answers.clear()
        self._standing = None
        self._known.clear()
        return {}

    def _shut_down(self):
        self._reset()
        self._selector.unregister(self._servers[0].socket)
        self._servers[0].close()
        self._running = False
