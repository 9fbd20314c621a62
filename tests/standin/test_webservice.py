"""The web-service stand-in over real sockets: strict parsing, recording, every scripted answer kind."""

import base64
import json
import select
import socket
import tempfile
import time
import unittest
import zlib

from control_client import control_call
from openssl_tool import RsaKeyPair
from standin import crypto
from standin.server import Platform, StandinServer
from standin.webservice import WebService

from hanglimit import HANG_SECONDS

CLIENT_KEY = "3-0123456789abcdef0123456789abcdef"
AES_KEY = bytes(range(32))
AES_IV = bytes(range(100, 116))
OBJECT, METHOD = "MiscServices", "GetCurrentTimeUtc"


def call_body(web_object=OBJECT, method=METHOD, extras=(("gameId", "7"),), params=""):
    """The body as the launcher writes it."""
    text = '{"webObject":"%s","clientKey":"%s"' % (web_object, CLIENT_KEY)
    text += "".join(',"%s":"%s"' % pair for pair in extras)
    text += ',"method":"%s","params":[%s],"id":0}' % (method, params)
    return text.encode("utf-8")


def request_bytes(port, body, method="POST", target="/WebObjects.ashx?CompEncInBody=1",
                  content_type="application/json", extra_lines=()):
    lines = ["%s %s HTTP/1.1" % (method, target), "Host: 127.0.0.1:%d" % port, "Accept: */*"]
    if content_type:
        lines.append("Content-Type: " + content_type)
    lines += list(extra_lines) + ["Content-Length: %d" % len(body)]
    return "".join(line + "\r\n" for line in lines).encode("latin-1") + b"\r\n" + body


class RawReply:
    def __init__(self, status=None, head=(), body=b"", raw_body=b""):
        self.status = status
        self.head = list(head)
        self.body = body
        self.raw_body = raw_body

    def header(self, name):
        for line in self.head[1:]:
            key, _, value = line.partition(":")
            if key.lower() == name.lower():
                return value.strip()
        return None


def _dechunk(data):
    out, rest = b"", data
    while True:
        size_line, _, rest = rest.partition(b"\r\n")
        size = int(size_line, 16)
        if size == 0:
            return out
        out, rest = out + rest[:size], rest[size + 2:]


def read_reply(sock):
    """One reply; status None when the connection closed before any reply."""
    buffer = b""
    while True:
        while b"\r\n\r\n" not in buffer:
            chunk = sock.recv(65536)
            if not chunk:
                return RawReply(raw_body=buffer)
            buffer += chunk
        head, _, buffer = buffer.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        if not lines[0].startswith("HTTP/1.1 100 "):
            break
    reply = RawReply(int(lines[0].split(" ")[1]), lines)
    chunked = reply.header("Transfer-Encoding") == "chunked"
    length = None if chunked else int(reply.header("Content-Length"))
    while (chunked and not buffer.endswith(b"0\r\n\r\n")) or (length is not None and len(buffer) < length):
        chunk = sock.recv(65536)
        if not chunk:
            break
        buffer += chunk
    reply.raw_body = buffer
    reply.body = _dechunk(buffer) if chunked else buffer
    return reply


def wait_until(predicate):
    deadline = time.monotonic() + HANG_SECONDS
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("the stand-in did not get there")
        time.sleep(0.005)


class StandinCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        platform = Platform(notes=None)
        cls.server = StandinServer([WebService(platform)], platform)
        cls.server.start()
        cls.port = cls.server.port

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.control("reset", {})

    def control_raw(self, path, payload=None):
        return control_call(self.port, path, payload)

    def control(self, path, payload=None):
        status, body = self.control_raw(path, payload)
        self.assertEqual(status, 200, body)
        return json.loads(body) if path.split("/")[-1] not in self.RAW_FIELDS else body

    RAW_FIELDS = ("body", "plaintext", "headers", "query", "target", "requestLine", "malformed", "outcome")

    def push(self, *answers, web_object=OBJECT, method=METHOD):
        self.control("webservice/answers", {"webObject": web_object, "method": method, "answers": list(answers)})

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port), timeout=HANG_SECONDS)

    def exchange(self, request):
        with self.connect() as sock:
            sock.sendall(request)
            return read_reply(sock)

    def call(self, body=None, **request):
        return self.exchange(request_bytes(self.port, call_body() if body is None else body, **request))

    def requests(self):
        return self.control("requests")


class RecordingTest(StandinCase):
    def test_a_plain_call_is_recorded_exactly_and_an_unscripted_one_names_the_method(self):
        body = call_body(extras=(("gameId", "7"), ("authToken", "1-" + "ab" * 16)), params='1,"x"')
        reply = self.call(body)

        self.assertEqual(reply.status, 200)
        self.assertEqual(reply.body[:2], b"\x00\x00")
        error = json.loads(reply.body[2:])["Error"]
        self.assertEqual(error["Name"], "UnknownMethod")
        self.assertIn("MiscServices.GetCurrentTimeUtc", error["Message"])

        [entry] = self.requests()
        header_lines = ["Host: 127.0.0.1:%d" % self.port, "Accept: */*", "Content-Type: application/json",
                        "Content-Length: %d" % len(body)]
        self.assertEqual(entry["requestLine"], "POST /WebObjects.ashx?CompEncInBody=1 HTTP/1.1")
        self.assertEqual((entry["method"], entry["path"], entry["query"]), ("POST", "/WebObjects.ashx", "CompEncInBody=1"))
        self.assertEqual(entry["headers"], header_lines)
        self.assertEqual(base64.b64decode(entry["body"]), body)
        self.assertEqual((entry["service"], entry["malformed"], entry["outcome"]), ("webservice", None, "answered 200"))
        web_method = entry["webMethod"]
        self.assertEqual(web_method["mode"], 0)
        self.assertEqual(web_method["queryPairs"], [["CompEncInBody", "1"]])
        self.assertEqual(web_method["json"], json.loads(body))
        self.assertEqual((web_method["webObject"], web_method["method"], web_method["answer"]),
                         (OBJECT, METHOD, "default"))

        self.assertEqual(self.control("requests/count"), 1)
        self.assertEqual(self.control("requests/0/body"), body)
        self.assertEqual(self.control("requests/0/plaintext"), body)
        self.assertEqual(self.control("requests/0/query"), b"CompEncInBody=1")
        self.assertEqual(self.control("requests/0/headers"), "".join(l + "\r\n" for l in header_lines).encode())
        self.assertEqual(self.control("requests/0/malformed"), b"")
        self.assertEqual(self.control_raw("requests/1/body")[0], 400)
        self.assertEqual(self.control_raw("requests/0/nosuchfield")[0], 400)

        self.control("requests/clear", {})
        self.assertEqual(self.control("requests/count"), 0)

    def test_an_encrypted_call_is_decrypted_with_its_query_pairs_decoded(self):
        self.control("keys", {"aesKey": (AES_KEY + AES_IV).hex()})
        token = "1-" + "cd" * 16
        plaintext = call_body(extras=(("bootStrapperVersion", "12"),))
        query = "gameId=7&gameSessionId=a%2Bb+c&authToken=" + token + "&CompEncInBody=1&encryption=2"
        reply = self.call(crypto.aes_cbc_encrypt(AES_KEY, AES_IV, plaintext), target="/WebObjects.ashx?" + query,
                          content_type="application/octet-stream")

        self.assertEqual(reply.status, 200)
        [entry] = self.requests()
        self.assertEqual(entry["query"], query)
        self.assertEqual(entry["webMethod"]["mode"], 2)
        self.assertEqual(entry["webMethod"]["queryPairs"], [["gameId", "7"], ["gameSessionId", "a+b c"],
                                                            ["authToken", token], ["CompEncInBody", "1"],
                                                            ["encryption", "2"]])
        self.assertEqual(entry["plaintextText"], plaintext.decode())
        self.assertEqual(self.control("requests/0/plaintext"), plaintext)
        self.assertEqual(entry["webMethod"]["json"]["bootStrapperVersion"], "12")

    def test_one_connection_carries_several_calls_and_an_expect_line_gets_continue(self):
        self.push({"result": 1}, {"result": 2})
        with self.connect() as sock:
            sock.sendall(request_bytes(self.port, call_body()))
            first = read_reply(sock)
            sock.sendall(request_bytes(self.port, call_body(), extra_lines=["Expect: 100-continue"]))
            second = read_reply(sock)
        self.assertEqual([first.body, second.body], [b'\x00\x00{"Result":1}', b'\x00\x00{"Result":2}'])
        self.assertEqual(self.requests()[1]["headers"][3], "Expect: 100-continue")


class MalformedTest(StandinCase):
    def test_each_malformed_request_gets_400_and_is_recorded_with_its_fault(self):
        self.control("keys", {"aesKey": (AES_KEY + AES_IV).hex()})
        encrypted_query = "/WebObjects.ashx?CompEncInBody=1&encryption=2"

        def encrypted(body):
            return dict(body=crypto.aes_cbc_encrypt(AES_KEY, AES_IV, body), target=encrypted_query,
                        content_type="application/octet-stream")

        good = call_body()
        swapped = good.replace(b'"webObject":"MiscServices","clientKey":"%s"' % CLIENT_KEY.encode(),
                               b'"clientKey":"%s","webObject":"MiscServices"' % CLIENT_KEY.encode())
        cases = [
            ("GET", dict(method="GET"), "web methods are posted"),
            ("wrong path", dict(target="/webobjects.ashx?CompEncInBody=1"), "no stand-in service"),
            ("no query", dict(target="/WebObjects.ashx"), "no query text"),
            ("CompEncInBody 0", dict(target="/WebObjects.ashx?CompEncInBody=0"), "not '1'"),
            ("not name=value", dict(target="/WebObjects.ashx?x"), "not name=value"),
            ("no CompEncInBody", dict(target="/WebObjects.ashx?gameId=7&encryption=2"), "lacks CompEncInBody"),
            ("unknown pair", dict(target="/WebObjects.ashx?CompEncInBody=1&zlib=1"), "unknown query pair"),
            ("twice", dict(target="/WebObjects.ashx?CompEncInBody=1&compencinbody=1"), "more than once"),
            ("moved pair in plain", dict(target="/WebObjects.ashx?gameId=7&CompEncInBody=1"), "plain call"),
            ("unencoded", dict(target='/WebObjects.ashx?CompEncInBody=1&authToken="x"'), "percent-encoded"),
            ("bad percent", dict(target="/WebObjects.ashx?gameId=%7&CompEncInBody=1&encryption=2"), "two hexadecimal"),
            ("encryption not last", dict(target="/WebObjects.ashx?encryption=2&CompEncInBody=1"), "last query pair"),
            ("encryption 1", dict(target="/WebObjects.ashx?CompEncInBody=1&encryption=1"), "only 2"),
            ("moved pair late", dict(target="/WebObjects.ashx?CompEncInBody=1&gameId=7&encryption=2"),
             "after CompEncInBody"),
            ("plain as octets", dict(content_type="application/octet-stream"), "Content-Type"),
            ("no content type", dict(content_type=None), "Content-Type"),
            ("not JSON", dict(body=b"{nope"), "not JSON"),
            ("not UTF-8", dict(body=b'{"webObject":"\xff"}'), "not UTF-8"),
            ("array", dict(body=b"[]"), "not a JSON object"),
            ("NaN", dict(body=good.replace(b'"id":0', b'"id":NaN')), "not JSON"),
            ("no id", dict(body=good.replace(b',"id":0', b"")), "expected webObject"),
            ("order", dict(body=swapped), "expected webObject"),
            ("duplicate", dict(body=good.replace(b'"gameId":"7"', b'"method":"x"')), "more than once"),
            ("bad client key", dict(body=good.replace(CLIENT_KEY.encode(), b"3-xyz")), "Uuid"),
            ("number pair", dict(body=good.replace(b'"7"', b"7")), "not a JSON string"),
            ("params object", dict(body=good.replace(b"[]", b"{}")), "params"),
            ("empty method", dict(body=good.replace(METHOD.encode(), b"")), "method"),
            ("garbled ciphertext", dict(encrypted(good), body=b"\x01" * 33), "does not decrypt"),
            ("moved pair in body", encrypted(good), "belongs in the query"),
        ]
        for name, request, fault in cases:
            with self.subTest(name):
                self.control("requests/clear", {})
                reply = self.call(**request)
                self.assertEqual(reply.status, 400)
                self.assertIn(fault, reply.body.decode())
                [entry] = self.requests()
                self.assertIn(fault, entry["malformed"])
                self.assertEqual(entry["outcome"], "rejected")

    def test_broken_http_is_recorded_as_far_as_it_came(self):
        body = call_body()
        no_length = request_bytes(self.port, body).replace(b"Content-Length: %d\r\n" % len(body), b"")
        cases = [
            ("bare LF", request_bytes(self.port, body).replace(b"Accept: */*\r\n", b"Accept: */*\n"), "CRLF"),
            ("no colon", request_bytes(self.port, body, extra_lines=["Broken"]), "not 'Name: value'"),
            ("POST without length", no_length, "without Content-Length"),
            ("chunked request", request_bytes(self.port, b"", extra_lines=["Transfer-Encoding: chunked"]),
             "Transfer-Encoding"),
            ("bad request line", b"POST /WebObjects.ashx HTTP/1.1 x\r\n\r\n", "request line"),
        ]
        for name, raw, fault in cases:
            with self.subTest(name):
                self.control("requests/clear", {})
                reply = self.exchange(raw)
                self.assertEqual(reply.status, 400)
                [entry] = self.requests()
                self.assertIn(fault, entry["malformed"])

    def test_a_malformed_call_does_not_use_up_a_scripted_answer(self):
        self.push({"result": 5})
        self.assertEqual(self.call(content_type="text/plain").status, 400)
        self.assertEqual(self.call().body, b'\x00\x00{"Result":5}')


class AnswerTest(StandinCase):
    TEXT = b'{"Result":5}'

    def answer(self, answer):
        self.push(answer)
        return self.call()

    def test_reply_bodies(self):
        self.control("keys", {"aesKey": (AES_KEY + AES_IV).hex()})
        encrypted = crypto.aes_cbc_encrypt(AES_KEY, AES_IV, self.TEXT)
        cases = [
            ("result", {"result": 5}, b"\x00\x00" + self.TEXT),
            ("null result", {}, b'\x00\x00{"Result":null}'),
            ("error", {"error": {"Name": "NotFound", "Message": "x"}},
             b'\x00\x00{"Error":{"Name":"NotFound","Message":"x"}}'),
            ("json", {"json": {"Result": 5, "Error": None}}, b'\x00\x00{"Result":5,"Error":null}'),
            ("text", {"text": "not json"}, b"\x00\x00not json"),
            ("raw, shorter than the flags", {"raw": "01"}, b"\x01"),
            ("raw, empty", {"raw": ""}, b""),
            ("flag bytes given", {"result": 5, "flags": [2, 0]}, b"\x02\x00" + self.TEXT),
            ("compressed", {"result": 5, "compress": True}, b"\x01\x00" + zlib.compress(self.TEXT)),
            ("AES", {"result": 5, "encrypt": 2}, b"\x00\x02" + encrypted),
            ("AES, then compressed", {"result": 5, "encrypt": 2, "compress": True},
             b"\x01\x02" + zlib.compress(encrypted)),
        ]
        for name, answer, body in cases:
            with self.subTest(name):
                reply = self.answer(answer)
                self.assertEqual((reply.status, reply.body), (200, body))
                self.assertEqual(reply.header("Content-Length"), str(len(body)))

    def test_an_rsa_flagged_reply_opens_with_the_public_key(self):
        with tempfile.TemporaryDirectory() as folder:
            key = RsaKeyPair(folder)
            self.control("keys", {"rsaModulus": "%x" % key.modulus, "rsaPrivateExponent": "%x" % key.private_exponent})
            reply = self.answer({"result": 5, "encrypt": 1})
            self.assertEqual((reply.body[:2], len(reply.body)), (b"\x00\x01", 2 + 256))
            block = key.public_decrypt(reply.body[2:])
        self.assertEqual(block[:2 + len(self.TEXT)], bytes([0, len(self.TEXT)]) + self.TEXT)

    def test_a_cipher_without_its_key_is_a_stand_in_error(self):
        for encrypt in (1, 2):
            with self.subTest(encrypt=encrypt):
                reply = self.answer({"result": 5, "encrypt": encrypt})
                self.assertEqual(reply.status, 500)
                self.assertIn("no %s" % ("RSA" if encrypt == 1 else "AES"), reply.body.decode())

    def test_status_and_header_lines(self):
        reply = self.answer({"text": "oops", "status": 500})
        self.assertEqual((reply.status, reply.body), (500, b"\x00\x00oops"))
        self.assertEqual(reply.head[0], "HTTP/1.1 500 Internal Server Error")

        reply = self.answer({"result": 5, "headers": ["zlib: 1", "encryption:2"], "contentType": None})
        self.assertEqual(reply.head[1:], ["zlib: 1", "encryption:2", "Content-Length: 14"])
        reply = self.answer({"result": 5, "contentType": "text/plain"})
        self.assertEqual(reply.header("Content-Type"), "text/plain")

    def test_chunked_reply(self):
        reply = self.answer({"result": 5, "chunked": True})
        self.assertEqual(reply.header("Transfer-Encoding"), "chunked")
        self.assertIsNone(reply.header("Content-Length"))
        self.assertEqual(reply.raw_body, b'7\r\n\x00\x00{"Res\r\n7\r\nult":5}\r\n0\r\n\r\n')

    def test_announced_length_longer_than_the_body_then_closed(self):
        reply = self.answer({"result": 5, "contentLength": 100})
        self.assertEqual(reply.header("Content-Length"), "100")
        self.assertEqual(reply.body, b"\x00\x00" + self.TEXT)

    def test_close_without_reply(self):
        reply = self.answer({"close": True})
        self.assertEqual((reply.status, reply.raw_body), (None, b""))
        self.assertEqual(self.requests()[0]["outcome"], "closed without reply")


class StallTest(StandinCase):
    def outcome(self, index=0):
        return self.control("requests/%d/outcome" % index).decode()

    def stalled_call(self, answer):
        self.push(answer)
        sock = self.connect()
        sock.sendall(request_bytes(self.port, call_body()))
        wait_until(lambda: self.control("requests/count") == 1 and self.outcome() == "stalled")
        self.assertEqual(select.select([sock], [], [], 0)[0], [])
        return sock

    def test_a_released_stall_answers_as_scripted(self):
        with self.stalled_call({"stall": True, "result": 1}) as sock:
            self.assertEqual(self.control("stalls/release", {}), 1)
            self.assertEqual(read_reply(sock).body, b'\x00\x00{"Result":1}')
        self.assertEqual(self.outcome(), "answered 200")

    def test_a_stall_ends_when_the_client_goes(self):
        self.stalled_call({"stall": True}).close()
        wait_until(lambda: self.outcome() == "client gone")
        self.assertEqual(self.control("stalls/release", {}), 0)

    def test_a_reset_drops_a_stalled_connection(self):
        with self.stalled_call({"stall": True}) as sock:
            self.control("reset", {})
            self.assertIsNone(read_reply(sock).status)


class ScriptTest(StandinCase):
    def result(self, method=METHOD):
        body = self.call(call_body(method=method)).body
        return json.loads(body[2:])

    def test_method_queue_then_any_call_queue_then_standing_answer_then_unknown(self):
        self.control("webservice/answers", {"webObject": OBJECT, "method": METHOD, "always": {"result": "A"}})
        self.push({"result": "B"})
        self.assertEqual(self.control("webservice/answers", {"answers": [{"result": "C"}, {"result": "D"}]}),
                         {"queued": 2})
        self.assertEqual([self.result()["Result"] for _ in range(4)], ["B", "C", "D", "A"])
        self.assertEqual(self.result("Other")["Error"]["Name"], "UnknownMethod")
        self.control("webservice/answers", {"webObject": OBJECT, "method": METHOD, "always": None})
        self.assertEqual(self.result()["Error"]["Name"], "UnknownMethod")

    def test_a_reset_forgets_answers_and_keys(self):
        self.control("keys", {"aesKey": (AES_KEY + AES_IV).hex()})
        self.push({"result": 1})
        self.control("webservice/answers", {"webObject": OBJECT, "method": METHOD, "always": {"result": 2}})
        self.control("reset", {})
        self.assertEqual(self.result()["Error"]["Name"], "UnknownMethod")
        self.push({"result": 1, "encrypt": 2})
        self.assertEqual(self.call().status, 500)

    def test_bad_control_calls_are_refused_with_their_reason(self):
        key = {"webObject": OBJECT, "method": METHOD}
        cases = [
            ("webservice/answers", dict(key, answers=[{"reslt": 1}]), "unknown answer fields: reslt"),
            ("webservice/answers", dict(key, answers=[{"result": 1, "text": "x"}]), "at most one"),
            ("webservice/answers", dict(key, answers=[{"raw": "0g"}]), "hexadecimal"),
            ("webservice/answers", dict(key, answers=[{"raw": "00", "compress": True}]), "do not apply"),
            ("webservice/answers", dict(key, answers=[{"encrypt": 3}]), "encrypt must be"),
            ("webservice/answers", dict(key, answers=[{"flags": [1]}]), "two byte values"),
            ("webservice/answers", dict(key, answers=[{"status": 99}]), "HTTP status"),
            ("webservice/answers", dict(key, answers=[{"headers": ["a\r\nb: c"]}]), "header lines"),
            ("webservice/answers", dict(key, answers=[{"chunked": True, "contentLength": 1}]), "chunked"),
            ("webservice/answers", dict(key, answers=[{"compress": 1}]), "must be a bool"),
            ("webservice/answers", {"webObject": OBJECT, "answers": []}, "both webObject and method"),
            ("webservice/answers", {"always": {}}, "belongs to one webObject"),
            ("keys", {"aesKey": "00"}, "96 hexadecimal"),
            ("keys", {"aesKey": "00" * 48, "iv": "00"}, "unknown key fields"),
        ]
        for path, payload, reason in cases:
            with self.subTest(reason):
                status, body = self.control_raw(path, payload)
                self.assertEqual(status, 400)
                self.assertIn(reason, json.loads(body)["error"])
        self.assertEqual(self.control_raw("nothing", {})[0], 404)
        self.assertEqual(self.control("webservice/answers", dict(key, answers=[])), {"queued": 0})


if __name__ == "__main__":
    unittest.main()
