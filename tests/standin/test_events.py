"""The events-server stand-in over real sockets: the frames it records and refuses, its answers to a
register, what a test pushes, the registration reply of the web service, extra servers, reset."""

import json
import select
import socket
import time
import unittest

from control_client import control_call
from standin import crypto
from standin.events import EventsServer
from standin.server import Platform, StandinServer
from standin.webservice import WebService

from hanglimit import HANG_SECONDS

LISTENER = "1-00112233445566778899aabbccddeeff"
OTHER_LISTENER = "12-ffeeddccbbaa99887766554433221100"
CLIENT_KEY = "3-0123456789abcdef0123456789abcdef"
AES_KEY = bytes(range(32))
AES_IV = bytes(range(100, 116))


def frame(payload):
    return len(payload).to_bytes(2, "little") + payload


def register(listener=LISTENER):
    return frame(b"\x00" + listener.encode("ascii"))


def keep_alive(listener=LISTENER):
    return frame(b"\x01" + listener.encode("ascii"))


def wait_until(predicate):
    deadline = time.monotonic() + HANG_SECONDS
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("the stand-in did not get there")
        time.sleep(0.005)


class Client:
    """A client of the events server on a plain blocking socket."""

    def __init__(self, port):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=HANG_SECONDS)
        self.port = self.socket.getsockname()[1]

    def send(self, data):
        self.socket.sendall(data)

    def read(self, count):
        data = b""
        while len(data) < count:
            chunk = self.socket.recv(count - len(data))
            if not chunk:
                raise AssertionError("the stand-in ended the connection after %r" % data)
            data += chunk
        return data

    def read_frame(self):
        head = self.read(2)
        return head + self.read(int.from_bytes(head, "little"))

    def end(self):
        """How the stand-in ended the connection, once everything it sent has been read."""
        try:
            while self.socket.recv(4096):
                pass
        except ConnectionResetError:
            return "reset"
        return "closed"

    def close(self):
        self.socket.close()


def web_method_request(port, body, query="CompEncInBody=1", content_type="application/json"):
    head = ("POST /WebObjects.ashx?%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: %s\r\nContent-Length: %d\r\n"
            "Connection: close\r\n\r\n" % (query, port, content_type, len(body)))
    with socket.create_connection(("127.0.0.1", port), timeout=HANG_SECONDS) as sock:
        sock.sendall(head.encode("latin-1") + body)
        received = b""
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                break
            received += chunk
    status_line, _, rest = received.partition(b"\r\n")
    return int(status_line.split(b" ")[1]), rest.partition(b"\r\n\r\n")[2]


def registration_call(method="RegisterListener", extras=',"authToken":"1-%s"' % ("ab" * 16)):
    text = ('{"webObject":"Notifications","clientKey":"%s"%s,"method":"%s",'
            '"params":[["Chatting","Messages"],"Windows",-1,true,true,null,null],"id":0}'
            % (CLIENT_KEY, extras, method))
    return text.encode("utf-8")


class EventsCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.platform = Platform(notes=None)
        web_service = WebService(cls.platform)
        cls.server = StandinServer([web_service, EventsServer(cls.platform, web_service)], cls.platform)
        cls.server.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.control("reset", {})
        self.events_port = self.control("events/servers")[0]["port"]

    def control_raw(self, path, payload=None):
        return control_call(self.server.port, path, payload)

    def control(self, path, payload=None):
        status, body = self.control_raw(path, payload)
        self.assertEqual(status, 200, body)
        return body if path.split("/")[-2:-1] == ["frames"] else json.loads(body)

    def refused(self, path, payload=None):
        status, body = self.control_raw(path, payload)
        self.assertEqual(status, 400, body)
        return json.loads(body)["error"]

    def connections(self):
        return self.control("events/connections")

    def connect(self, port=None):
        client = Client(self.events_port if port is None else port)
        self.addCleanup(client.close)
        wait_until(lambda: any(c["clientPort"] == client.port for c in self.connections()))
        return client

    def registered_client(self, listener=LISTENER):
        self.control("events/registration", {"listenerId": listener})
        client = self.connect()
        client.send(register(listener))
        self.assertEqual(client.read_frame(), b"\x01\x00\x02")
        return client

    def wait_for_frames(self, count, connection=0):
        return wait_until(lambda: (lambda record: record if len(record["frames"]) >= count else None)(
            self.control("events/connections/%d" % connection)))


class ClientFramesTest(EventsCase):
    def test_register_and_keep_alive_are_recorded_exactly_and_a_known_listener_is_registered(self):
        client = self.registered_client()
        client.send(keep_alive())
        record = self.wait_for_frames(2)

        register_bytes = b"\x23\x00\x00" + LISTENER.encode()
        self.assertEqual(len(register_bytes), 37)
        self.assertEqual({key: record[key] for key in ("index", "server", "serverPort", "clientPort", "open", "end",
                                                       "fault", "listenerId", "registered", "partialFrame")},
                         {"index": 0, "server": 0, "serverPort": self.events_port, "clientPort": client.port,
                          "open": True, "end": None, "fault": None, "listenerId": LISTENER, "registered": True,
                          "partialFrame": ""})
        self.assertEqual(record["frames"], [
            {"index": 0, "raw": register_bytes.hex(), "length": 35, "type": 0, "kind": "register",
             "listenerId": LISTENER, "knownListener": True, "fault": None, "answer": ["registered"]},
            {"index": 1, "raw": "230001" + LISTENER.encode().hex(), "length": 35, "type": 1, "kind": "keepAlive",
             "listenerId": LISTENER, "knownListener": True, "fault": None, "answer": None},
        ])
        self.assertEqual(record["sent"], ["010002"])
        self.assertEqual(self.control("events/connections/0/frames/0"), register_bytes)
        self.assertEqual(self.connections(), [record])

    def test_a_frame_in_pieces_is_assembled_and_an_unknown_listener_is_not_found(self):
        client = self.connect()
        data = register(OTHER_LISTENER)
        # A lone length byte, the rest of the length, part of the payload.
        for start, end in ((0, 1), (1, 3), (3, 10)):
            client.send(data[start:end])
            wait_until(lambda: self.connections()[0]["partialFrame"] == data[:end].hex())
        self.assertEqual(self.connections()[0]["frames"], [])
        client.send(data[10:])
        self.assertEqual(client.read_frame(), b"\x01\x00\x03")
        [frame_record] = self.connections()[0]["frames"]
        self.assertEqual((frame_record["knownListener"], frame_record["answer"], frame_record["listenerId"]),
                         (False, ["listenerIdNotFound"], OTHER_LISTENER))

    def test_listener_ids_compare_ignoring_the_case_of_their_digits(self):
        self.control("events/registration", {"listenerId": LISTENER})
        client = self.connect()
        client.send(register(LISTENER.upper()))
        self.assertEqual(client.read_frame(), b"\x01\x00\x02")
        client.send(keep_alive(LISTENER))
        self.assertIsNone(self.wait_for_frames(2)["fault"])

    def test_each_faulty_frame_is_recorded_with_its_fault_and_ends_the_connection(self):
        listener = LISTENER.encode()
        silent = {"answers": [{"packets": []}]}
        cases = [
            ("length 0", None, b"\x00\x00", "a frame of length 0"),
            ("type 5", None, frame(b"\x05" + listener), "packet type 5 is none that a client sends"),
            ("no listener id", None, frame(b"\x00"), "is not its text form"),
            ("terminator", None, frame(b"\x00" + listener + b"\x00"), "is not its text form"),
            ("31 digits", None, frame(b"\x00" + listener[:-1]), "is not its text form"),
            ("shard 256", None, register("256-" + "0" * 32), "is not its text form"),
            ("leading zero", None, register("01-" + "0" * 32), "is not its text form"),
            ("blank", None, frame(b"\x00 " + listener), "is not its text form"),
            ("keep-alive first", None, keep_alive(), "a keep-alive before any register"),
            ("second register", None, register() + register(), "a second register on one connection"),
            ("other keep-alive", None, register() + keep_alive(OTHER_LISTENER), "the keep-alive names 12-"),
            ("keep-alive unconfirmed", silent, register() + keep_alive(), "before the server confirmed"),
        ]
        for name, answers, data, fault in cases:
            with self.subTest(name):
                self.control("reset", {})
                self.control("events/registration", {"listenerId": LISTENER})
                if answers is not None:
                    self.control("events/answers", answers)
                client = self.connect()
                client.send(data)
                self.assertEqual(client.end(), "closed")
                [record] = wait_until(lambda: [c for c in self.connections() if not c["open"]])
                self.assertEqual(record["end"], "refused")
                self.assertIn(fault, record["fault"])
                self.assertEqual(record["frames"][-1]["fault"], record["fault"])
                self.assertEqual(bytes.fromhex("".join(f["raw"] for f in record["frames"])), data)

    def test_a_connection_that_ends_inside_a_frame_is_recorded_with_that_fault(self):
        for sent, fault in ((b"\x23", "a frame's length, after 1 of its 2 bytes"),
                            (register()[:6], "a frame, after 6 of its 37 bytes")):
            with self.subTest(fault):
                self.control("reset", {})
                client = self.connect()
                client.send(sent)
                client.socket.shutdown(socket.SHUT_WR)
                self.assertEqual(client.end(), "closed")
                [record] = wait_until(lambda: [c for c in self.connections() if not c["open"]])
                self.assertEqual((record["end"], record["frames"], record["partialFrame"]),
                                 ("client closed", [], sent.hex()))
                self.assertIn("the connection ended inside " + fault, record["fault"])

    def test_a_client_that_closes_or_resets_is_recorded_so(self):
        for how in ("closed", "reset"):
            with self.subTest(how):
                self.control("reset", {})
                client = self.registered_client()
                if how == "reset":
                    client.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
                client.close()
                [record] = wait_until(lambda: [c for c in self.connections() if not c["open"]])
                self.assertEqual((record["end"], record["fault"]), ("client " + how, None))


class AnswerTest(EventsCase):
    def test_scripted_answers_come_in_order_then_the_standing_one_then_the_default(self):
        self.control("events/registration", {"listenerId": LISTENER})
        relocation = {"packet": "listenerRelocated", "ip": "10.0.0.1", "port": 5000}
        self.assertEqual(self.control("events/answers", {"answers": [{"packets": [{"packet": "listenerIdNotFound"}]},
                                                                     {"packets": [{"packet": "registered"},
                                                                                  {"payload": "05ff"}]}]}),
                         {"queued": 2})
        self.control("events/answers", {"answers": [{"packets": [{"packet": "listenerIdNotFoundEntityDeleted"}]}],
                                        "always": {"packets": [relocation]}})
        expected = [(b"\x01\x00\x03", ["listenerIdNotFound"]),
                    (b"\x01\x00\x02" b"\x02\x00\x05\xff", ["registered", "payload"]),
                    (b"\x01\x00\x04", ["listenerIdNotFoundEntityDeleted"]),
                    (b"\x07\x00\x09\x0a\x00\x00\x01\x88\x13", ["listenerRelocated"]),
                    (b"\x07\x00\x09\x0a\x00\x00\x01\x88\x13", ["listenerRelocated"])]
        for index, (answer, names) in enumerate(expected):
            client = self.connect()
            client.send(register())
            self.assertEqual(client.read(len(answer)), answer)
            self.assertEqual(self.control("events/connections/%d" % index)["frames"][0]["answer"], names)
        self.control("events/answers", {"always": None})
        self.registered_client()

    def test_a_silent_answer_sends_nothing(self):
        self.control("events/registration", {"listenerId": LISTENER})
        self.control("events/answers", {"always": {"packets": []}})
        client = self.connect()
        client.send(register())
        self.wait_for_frames(1)
        self.control("events/send", {"packets": [{"packet": "registered"}]})
        self.assertEqual(client.read_frame(), b"\x01\x00\x02")
        record = self.connections()[0]
        self.assertEqual((record["frames"][0]["answer"], record["sent"], record["registered"]),
                         ([], ["010002"], True))
        client.send(keep_alive())
        self.assertIsNone(self.wait_for_frames(2)["fault"])

    def test_a_relocation_points_at_a_server_of_the_stand_in_by_default(self):
        extra = self.control("events/servers", {})
        self.assertEqual((extra["server"], extra["basePort"]), (1, extra["port"] - 2))
        self.control("events/registration", {"listenerId": LISTENER})
        self.control("events/answers", {"answers": [{"packets": [{"packet": "listenerRelocated"}]},
                                                    {"packets": [{"packet": "listenerRelocated", "server": 1}]}]})
        for base_port in (self.events_port - 2, extra["basePort"]):
            client = self.connect()
            client.send(register())
            self.assertEqual(client.read_frame(), b"\x07\x00\x09\x7f\x00\x00\x01" + base_port.to_bytes(2, "little"))
        moved = self.connect(extra["basePort"] + 2)
        moved.send(register())
        self.assertEqual(moved.read_frame(), b"\x01\x00\x02")
        self.assertEqual([(c["server"], c["serverPort"]) for c in self.connections()],
                         [(0, self.events_port), (0, self.events_port), (1, extra["port"])])


class PushTest(EventsCase):
    def test_a_new_event_carries_its_size_name_and_record(self):
        name = b"\x0bChatMessage"
        cases = [
            ("record as hex", {"name": "ChatMessage", "record": "0200686905000000"},
             "06" "1400" + name.hex() + "0200686905000000"),
            ("record described", {"name": "ChatMessage", "fields": [{"string": "hi"}, {"int32": 5}]},
             "06" "1400" + name.hex() + "0200686905000000"),
            ("size one too many", {"name": "ChatMessage", "record": "00", "size": 14},
             "06" "0e00" + name.hex() + "00"),
            ("name alone", {"name": "NoSuchEvent"}, "06" "0c00" "0b" + b"NoSuchEvent".hex()),
            ("UTF-8 name", {"name": "\u00e9"}, "06" "0300" "02c3a9"),
        ]
        client = self.registered_client()
        for name_of_case, packet, payload in cases:
            with self.subTest(name_of_case):
                packet = dict(packet, packet="newEventAvailable")
                sent = self.control("events/send", {"packets": [packet]})
                expected = frame(bytes.fromhex(payload))
                self.assertEqual((sent["bytes"], sent["sent"], sent["held"]), (expected.hex(), len(expected), 0))
                self.assertEqual(client.read_frame(), expected)

    def test_bytes_go_out_in_the_pieces_asked_for_one_per_control_call_when_stepped(self):
        client = self.registered_client()
        event = {"packet": "newEventAvailable", "name": "A"}
        sent = self.control("events/send", {"packets": [event], "pieces": 1, "step": True})
        expected = frame(b"\x06\x02\x00\x01A")
        self.assertEqual((sent["sent"], sent["held"]), (1, len(expected) - 1))
        self.assertEqual(client.socket.recv(100), expected[:1])
        self.assertIn("still holds", self.refused("events/send", {"hex": "00"}))
        for index in range(1, len(expected)):
            self.assertEqual(self.control("events/continue", {}),
                             {"connection": 0, "sent": 1, "held": len(expected) - 1 - index})
            self.assertEqual(client.socket.recv(100), expected[index:index + 1])
        self.assertIn("holds no pieces", self.refused("events/continue", {}))

        sent = self.control("events/send", {"hex": "0100020100", "pieces": [3, 2]})
        self.assertEqual((sent["sent"], sent["held"]), (5, 0))
        self.assertEqual(client.read(5), bytes.fromhex("0100020100"))
        self.assertEqual(self.connections()[0]["sent"][-2:], ["010002", "0100"])

    def test_frames_back_to_back_empty_and_over_long_go_out_as_given(self):
        client = self.registered_client()
        over_long = "06" + "00" * 10238
        cases = [
            ("two back to back", [{"packet": "registered"}, {"packet": "listenerIdNotFound"}], "010002" "010003"),
            ("zero length", [{"payload": ""}], "0000"),
            ("over long", [{"payload": over_long}], "ff27" + over_long),
            ("longest", [{"payload": "05" * 65535}], "ffff" + "05" * 65535),
        ]
        for name, packets, expected in cases:
            with self.subTest(name):
                self.control("events/send", {"packets": packets})
                self.assertEqual(client.read(len(expected) // 2).hex(), expected)
                self.assertEqual(self.connections()[0]["sent"][-1], expected)

    def test_the_stand_in_closes_or_resets_a_connection_on_request(self):
        for end, seen in (("close", "closed"), ("reset", "reset")):
            with self.subTest(end):
                self.control("reset", {})
                client = self.registered_client()
                self.assertEqual(self.control("events/close", {"connection": 0, "end": end}), {"connection": 0})
                self.assertEqual(client.end(), seen)
                record = self.connections()[0]
                self.assertEqual((record["open"], record["end"]), (False, "stand-in " + seen))
                self.assertIn("has ended (stand-in %s)" % seen, self.refused("events/send", {"connection": 0,
                                                                                            "hex": "00"}))
                self.assertIn("no events connection is open", self.refused("events/close", {}))

    def test_the_newest_open_connection_is_the_default(self):
        first = self.registered_client()
        second = self.registered_client()
        self.control("events/send", {"hex": "01000a"})
        self.assertEqual(second.read(3), b"\x01\x00\x0a")
        self.control("events/send", {"connection": 0, "hex": "01000b"})
        self.assertEqual(first.read(3), b"\x01\x00\x0b")
        self.control("events/close", {})
        self.control("events/send", {"hex": "01000c"})
        self.assertEqual(first.read(3), b"\x01\x00\x0c")

    def test_control_calls_that_cannot_be_carried_out_are_refused(self):
        self.registered_client()
        event = {"packet": "newEventAvailable", "name": "A"}
        cases = [
            ("events/send", {"connection": 7, "hex": "00"}, "no events connection 7"),
            ("events/send", {"hex": "00", "packets": [event]}, "either packets or hex"),
            ("events/send", {}, "either packets or hex"),
            ("events/send", {"packets": []}, "at least one packet"),
            ("events/send", {"hex": ""}, "nothing to send"),
            ("events/send", {"hex": "0g"}, "hexadecimal"),
            ("events/send", {"hex": "0000", "pieces": [1]}, "add up to the 2 bytes"),
            ("events/send", {"hex": "0000", "pieces": 0}, "pieces must be"),
            ("events/send", {"hex": "00", "later": 1}, "unknown send fields: later"),
            ("events/send", {"packets": [{"packet": "hello"}]}, "a packet is"),
            ("events/send", {"packets": [{"packet": "registered", "port": 1}]}, "unknown packet fields: port"),
            ("events/send", {"packets": [{"packet": "newEventAvailable"}]}, "needs the event's name"),
            ("events/send", {"packets": [dict(event, record="", fields=[])]}, "not both"),
            ("events/send", {"packets": [dict(event, size=65536)]}, "size must be"),
            ("events/send", {"packets": [dict(event, name="x" * 256)]}, "more than the form's 255"),
            ("events/send", {"packets": [dict(event, fields=[{"int8": 1}])]}, "unknown field kind"),
            ("events/send", {"packets": [{"payload": "00" * 65536}]}, "does not fit a frame"),
            ("events/send", {"packets": [{"packet": "listenerRelocated", "ip": "10.0.0.256"}]}, "dotted IPv4"),
            ("events/send", {"packets": [{"packet": "listenerRelocated", "port": 65536}]}, "base port"),
            ("events/send", {"packets": [{"packet": "listenerRelocated", "server": 5}]}, "no events server 5"),
            ("events/close", {"end": "slam"}, "close or reset"),
            ("events/answers", {"answers": {}}, "must be a list"),
            ("events/answers", {"answers": [{}]}, "an answer is"),
            ("events/answers", {"always": {"packets": [{"packet": "later"}]}}, "a packet is"),
            ("events/registration", {"listenerId": "1-xyz"}, "not a Uuid's text form"),
            ("events/registration", {"listenerId": "300-" + "0" * 32}, "not a Uuid's text form"),
            ("events/registration", {"method": "Register"}, "RegisterListener, RegisterListenerWeb"),
            ("events/registration", {"port": "5000"}, "32-bit integer"),
            ("events/registration", {"aesKey": 5}, "must be texts"),
            ("events/registration", {"always": 1}, "true or false"),
            ("events/servers", {"accepting": "no"}, "true or false"),
            ("events/connections/9", None, "no events connection 9"),
            ("events/connections/0/frames/5", None, "no frame '5' of events connection 0"),
        ]
        for path, payload, fault in cases:
            with self.subTest(path=path, payload=payload):
                self.assertIn(fault, self.refused(path, payload))
        self.assertEqual(self.control_raw("events/nothing", {})[0], 404)
        self.assertEqual(self.control_raw("events/connections/0/frames")[0], 404)
        self.assertEqual(len(self.connections()[0]["sent"]), 1)


class RegistrationTest(EventsCase):
    def test_the_scripted_registration_reply_points_at_the_events_server_with_its_key(self):
        aes_key = (AES_KEY + AES_IV).hex()
        given = self.control("events/registration", {"listenerId": OTHER_LISTENER, "aesKey": aes_key})
        result = {"ListenerId": {"Shard": 12, "Id": "ffeeddccbbaa99887766554433221100"}, "EventsServerIP": "127.0.0.1",
                  "EventsServerPort": self.events_port - 2, "AESKey": aes_key}
        self.assertEqual(given, {"listenerId": OTHER_LISTENER, "aesKey": aes_key, "result": result, "queued": 1})

        status, body = web_method_request(self.server.port, registration_call())
        self.assertEqual((status, body[:2], json.loads(body[2:])), (200, b"\x00\x00", {"Result": result}))
        # The encrypted web methods now take the listener's key.
        status, _ = web_method_request(self.server.port,
                                       crypto.aes_cbc_encrypt(AES_KEY, AES_IV, registration_call("AESTest", extras="")),
                                       query="CompEncInBody=1&encryption=2", content_type="application/octet-stream")
        self.assertEqual(status, 200)
        # That reply was for one call only.
        status, body = web_method_request(self.server.port, registration_call())
        self.assertEqual(json.loads(body[2:])["Error"]["Name"], "UnknownMethod")

    def test_each_registration_gives_a_new_listener_and_key_unless_given(self):
        first = self.control("events/registration", {"always": True})
        second = self.control("events/registration", {"method": "RegisterListenerWeb"})
        self.assertNotEqual(first["listenerId"], second["listenerId"])
        self.assertNotEqual(first["aesKey"], second["aesKey"])
        for given in (first, second):
            self.assertRegex(given["listenerId"], r"^1-[0-9a-f]{32}$")
            self.assertRegex(given["aesKey"], r"^[0-9a-f]{96}$")
        def answer(method):
            return json.loads(web_method_request(self.server.port, registration_call(method))[1][2:])

        self.assertEqual([answer("RegisterListener"), answer("RegisterListener"), answer("RegisterListenerWeb")],
                         [{"Result": first["result"]}] * 2 + [{"Result": second["result"]}])
        for given in (first, second):
            client = self.connect()
            client.send(register(given["listenerId"]))
            self.assertEqual(client.read_frame(), b"\x01\x00\x02")

    def test_any_address_port_and_key_text_pass_through_and_only_a_real_key_is_installed(self):
        given = self.control("events/registration", {"ip": "localhost", "port": -1, "aesKey": "ab" * 47 + "c",
                                                     "server": 0})
        self.assertEqual({key: given["result"][key] for key in ("EventsServerIP", "EventsServerPort", "AESKey")},
                         {"EventsServerIP": "localhost", "EventsServerPort": -1, "AESKey": "ab" * 47 + "c"})
        status, body = web_method_request(self.server.port, b"\x01" * 32, query="CompEncInBody=1&encryption=2",
                                          content_type="application/octet-stream")
        self.assertEqual(status, 400)
        self.assertIn(b"no AES key", body)


class ServersTest(EventsCase):
    def test_extra_servers_take_connections_or_leave_a_connect_pending_until_reset(self):
        extra = self.control("events/servers", {})
        stalled = self.control("events/servers", {"accepting": False})
        self.assertEqual(self.control("events/servers"),
                         [{"server": 0, "host": "127.0.0.1", "port": self.events_port,
                           "basePort": self.events_port - 2, "accepting": True},
                          extra, dict(stalled, server=2, accepting=False)])
        client = self.connect(extra["port"])
        client.send(register())
        self.assertEqual(client.read_frame(), b"\x01\x00\x03")
        self.assertEqual(self.connections()[0]["server"], 1)

        pending = socket.socket()
        self.addCleanup(pending.close)
        pending.setblocking(False)
        self.assertNotEqual(pending.connect_ex(("127.0.0.1", stalled["port"])), 0)
        self.assertEqual(select.select([], [pending], [], 0.2)[1], [])

        self.control("reset", {})
        self.assertEqual(len(self.control("events/servers")), 1)
        self.assertEqual(client.end(), "closed")
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.1", extra["port"]), timeout=HANG_SECONDS).close()


class ResetTest(EventsCase):
    def test_reset_closes_every_connection_and_forgets_listeners_answers_and_records(self):
        client = self.registered_client()
        self.control("events/answers", {"always": {"packets": []}})
        self.control("events/send", {"hex": "0100020100", "pieces": 1, "step": True})
        self.control("reset", {})
        self.assertEqual(client.read(1) + client.socket.recv(10), b"\x01")
        self.assertEqual(self.connections(), [])
        later = self.connect()
        later.send(register())
        self.assertEqual(later.read_frame(), b"\x01\x00\x03")
        self.assertEqual(self.connections()[0]["index"], 0)


if __name__ == "__main__":
    unittest.main()
