"""The platform's web service: web-method calls posted to "/WebObjects.ashx".

The analytics service takes the same calls at "/Analytics/WebObjects.ashx", from the same
script of answers; a recorded request's path tells the two apart.

A call is a POST whose query holds "CompEncInBody=1" (in the encrypted mode the pairs
"gameId", "gameSessionId" and "authToken" move in front of it and "encryption=2"
follows), whose body is one JSON object {"webObject", "clientKey", the connection's
extra pairs as strings, "method", "params", "id"} (AES-256-CBC encrypted in mode 2),
and whose reply is two flag bytes (compressed, encrypted) followed by the JSON reply.
"""

import collections
import json
import re
import threading
import zlib

from .crypto import CipherError
from .wire import Malformed, Reply

PATH = "/WebObjects.ashx"
ANALYTICS_PATH = "/Analytics/WebObjects.ashx"
MOVED_PAIRS = ("gameid", "gamesessionid", "authtoken")
QUERY_NAMES = MOVED_PAIRS + ("compencinbody", "encryption")
CONTENT_TYPES = {0: "application/json", 2: "application/octet-stream"}
CLIENT_KEY = re.compile(r"[0-9]+-[0-9A-Fa-f]{32}")
# Characters a query may hold unencoded.
QUERY_CHARACTERS = re.compile(r"[A-Za-z0-9\-._~!$&'()*+,;=:@/?%]*")

BODY_FORMS = ("result", "error", "json", "text", "raw")
ANSWER_FIELDS = set(BODY_FORMS) | {"compress", "encrypt", "flags", "status", "headers", "contentType",
                                   "contentLength", "chunked", "close", "stall"}


def _percent_decode(text):
    """Form decoding as the service does it: "+" is a blank, "%XY" a byte, the bytes UTF-8."""
    out = bytearray()
    i = 0
    while i < len(text):
        c = text[i]
        if c == "%":
            digits = text[i + 1:i + 3]
            if len(digits) != 2 or not all(d in "0123456789abcdefABCDEF" for d in digits):
                raise Malformed("a '%%' in the query is not followed by two hexadecimal digits: %r" % text)
            out.append(int(digits, 16))
            i += 3
        else:
            out += b" " if c == "+" else c.encode("ascii")
            i += 1
    try:
        return out.decode("utf-8")
    except UnicodeDecodeError:
        raise Malformed("the decoded query text %r is not UTF-8" % text) from None


def parse_query(query):
    """The decoded (name, value) pairs in order, and the call's encryption mode."""
    if query is None:
        raise Malformed("no query text; a web-method call carries at least CompEncInBody=1")
    if not QUERY_CHARACTERS.fullmatch(query):
        raise Malformed("the query %r holds characters that must be percent-encoded" % query)
    pairs = []
    for piece in query.split("&"):
        name, equals, value = piece.partition("=")
        if not equals or not name:
            raise Malformed("the query piece %r is not name=value" % piece)
        pairs.append((_percent_decode(name), _percent_decode(value)))
    names = [name.lower() for name, _ in pairs]
    for name in names:
        if name not in QUERY_NAMES:
            raise Malformed("unknown query pair %r" % name)
        if names.count(name) > 1:
            raise Malformed("the query pair %r appears more than once" % name)
    if "compencinbody" not in names:
        raise Malformed("the query lacks CompEncInBody")
    position = names.index("compencinbody")
    if pairs[position][1] != "1":
        raise Malformed("CompEncInBody is %r, not '1'" % pairs[position][1])
    mode = 0
    if "encryption" in names:
        where = names.index("encryption")
        if where != len(names) - 1 or where < position:
            raise Malformed("encryption must be the last query pair, after CompEncInBody")
        value = pairs[where][1]
        if value != "2":
            raise Malformed("encryption=%r is not a mode the web service knows (only 2)" % value)
        mode = 2
    for name in MOVED_PAIRS:
        if name in names:
            if mode == 0:
                raise Malformed("%s is in the query of a plain call; it belongs in the body" % name)
            if names.index(name) > position:
                raise Malformed("%s comes after CompEncInBody in the query" % name)
    return pairs, mode


def _strict_object(pairs):
    names = [name for name, _ in pairs]
    for name in names:
        if names.count(name) > 1:
            raise Malformed("the JSON member %r appears more than once" % name)
    return collections.OrderedDict(pairs)


def _no_constants(name):
    raise Malformed("the body holds %s, which is not JSON" % name)


def parse_call(plaintext, mode):
    """The decoded call object; Malformed unless it has exactly the call's form."""
    try:
        text = plaintext.decode("utf-8")
    except UnicodeDecodeError:
        raise Malformed("the body is not UTF-8") from None
    try:
        call = json.loads(text, object_pairs_hook=_strict_object, parse_constant=_no_constants)
    except ValueError as error:
        raise Malformed("the body is not JSON: %s" % error) from None
    if not isinstance(call, dict):
        raise Malformed("the body is not a JSON object")
    names = list(call)
    if names[:2] != ["webObject", "clientKey"] or names[-3:] != ["method", "params", "id"] or len(names) < 5:
        raise Malformed("the body's members are %s; expected webObject, clientKey, the extra pairs, "
                        "method, params, id in this order" % names)
    for name in ("webObject", "method"):
        if not isinstance(call[name], str) or not call[name]:
            raise Malformed("%s is not a non-empty string" % name)
    if not isinstance(call["clientKey"], str) or not CLIENT_KEY.fullmatch(call["clientKey"]):
        raise Malformed("clientKey %r is not the text form of a Uuid" % (call["clientKey"],))
    if not isinstance(call["params"], list):
        raise Malformed("params is not a JSON array")
    if type(call["id"]) is not int:
        raise Malformed("id is not an integer")
    for name in names[2:-3]:
        if not isinstance(call[name], str):
            raise Malformed("the extra pair %r is not a JSON string" % name)
        if mode != 0 and name.lower() in MOVED_PAIRS:
            raise Malformed("%s is in the body of an encrypted call; it belongs in the query" % name)
    return call


class Answer:
    """One scripted answer, checked when a test pushes it."""

    def __init__(self, given):
        if not isinstance(given, dict):
            raise ValueError("an answer must be a JSON object")
        unknown = set(given) - ANSWER_FIELDS
        if unknown:
            raise ValueError("unknown answer fields: %s" % ", ".join(sorted(unknown)))
        forms = [form for form in BODY_FORMS if form in given]
        if len(forms) > 1:
            raise ValueError("an answer has at most one of %s" % ", ".join(BODY_FORMS))
        self.form = forms[0] if forms else "result"
        self.value = given.get(self.form)
        self.compress = self._get(given, "compress", bool, False)
        self.encrypt = self._get(given, "encrypt", int, 0)
        self.flags = given.get("flags")
        self.status = self._get(given, "status", int, 200)
        self.headers = self._get(given, "headers", list, [])
        self.content_type = given.get("contentType", "application/json")
        self.content_length = given.get("contentLength")
        self.chunked = self._get(given, "chunked", bool, False)
        self.close = self._get(given, "close", bool, False)
        self.stall = self._get(given, "stall", bool, False)
        self._check()

    @staticmethod
    def _get(given, name, kind, default):
        value = given.get(name, default)
        if type(value) is not kind:
            raise ValueError("the answer field %s must be a %s" % (name, kind.__name__))
        return value

    def _check(self):
        if self.form == "error" and not isinstance(self.value, dict):
            raise ValueError("error must be a JSON object such as {\"Name\": ..., \"Message\": ...}")
        if self.form == "text" and not isinstance(self.value, str):
            raise ValueError("text must be a string")
        if self.form == "raw":
            try:
                self.value = bytes.fromhex(self.value)
            except (TypeError, ValueError):
                raise ValueError("raw must be hexadecimal digits, two per byte") from None
            if self.compress or self.encrypt or self.flags is not None:
                raise ValueError("raw is the whole body; compress, encrypt and flags do not apply")
        if self.encrypt not in (0, 1, 2):
            raise ValueError("encrypt must be 0, 1 (RSA) or 2 (AES)")
        if self.flags is not None and (not isinstance(self.flags, list) or len(self.flags) != 2
                                       or not all(type(f) is int and 0 <= f <= 255 for f in self.flags)):
            raise ValueError("flags must be two byte values")
        if not 100 <= self.status <= 599:
            raise ValueError("status must be an HTTP status code")
        if not all(isinstance(line, str) and "\r" not in line and "\n" not in line for line in self.headers):
            raise ValueError("headers must be header lines such as \"zlib: 1\"")
        if self.content_type is not None and not isinstance(self.content_type, str):
            raise ValueError("contentType must be a string, or null for none")
        if self.content_length is not None and (type(self.content_length) is not int or self.content_length < 0):
            raise ValueError("contentLength must be a byte count")
        if self.chunked and self.content_length is not None:
            raise ValueError("a chunked answer has no contentLength")

    def body(self, keys):
        if self.form == "raw":
            return self.value
        if self.form == "text":
            payload = self.value.encode("utf-8")
        else:
            value = {"result": {"Result": self.value}, "error": {"Error": self.value}}.get(self.form, self.value)
            payload = json.dumps(value, separators=(",", ":")).encode("utf-8")
        # The launcher inflates first and decrypts second, so the service encrypts first.
        if self.encrypt:
            payload = keys.encrypt(self.encrypt, payload)
        if self.compress:
            payload = zlib.compress(payload)
        flags = self.flags if self.flags is not None else [1 if self.compress else 0, self.encrypt]
        return bytes(flags) + payload

    def reply(self, keys):
        return Reply(status=self.status, body=self.body(keys), content_type=self.content_type,
                     header_lines=self.headers, chunked=self.chunked, content_length=self.content_length,
                     close_without_reply=self.close, stall=self.stall)


def unknown_method_reply(web_object, method):
    error = {"Name": "UnknownMethod",
             "Message": "The stand-in has no answer scripted for %s.%s" % (web_object, method)}
    return Reply(body=b"\x00\x00" + json.dumps({"Error": error}, separators=(",", ":")).encode("utf-8"))


class Script:
    """Answers by web object and method: a queue of next answers, then a standing answer.

    A queue for any call serves between the two: per-method queue, any-call queue,
    standing answer, and for an unscripted call the "UnknownMethod" error.
    """

    def __init__(self):
        self._lock = threading.Lock()
        self._queues = collections.defaultdict(collections.deque)
        self._any = collections.deque()
        self._standing = {}

    def push(self, key, answers):
        with self._lock:
            queue = self._any if key is None else self._queues[key]
            queue.extend(answers)
            return len(queue)

    def set_standing(self, key, answer):
        with self._lock:
            if answer is None:
                self._standing.pop(key, None)
            else:
                self._standing[key] = answer

    def next(self, key):
        with self._lock:
            if self._queues[key]:
                return self._queues[key].popleft()
            if self._any:
                return self._any.popleft()
            return self._standing.get(key)

    def reset(self):
        with self._lock:
            self._queues.clear()
            self._any.clear()
            self._standing.clear()


class WebService:
    name = "webservice"
    paths = (PATH, ANALYTICS_PATH)

    def __init__(self, platform):
        self._platform = platform
        self._script = Script()

    def serve(self, request, entry):
        log = self._platform.log
        if request.method != "POST":
            raise Malformed("web methods are posted; this is %s" % request.method)
        pairs, mode = parse_query(request.query)
        web_method = {"mode": mode, "queryPairs": [list(pair) for pair in pairs]}
        log.update(entry, webMethod=dict(web_method))
        content_type = request.header("Content-Type")
        if content_type != CONTENT_TYPES[mode]:
            raise Malformed("the Content-Type is %r; a call in mode %d is sent as %r"
                            % (content_type, mode, CONTENT_TYPES[mode]))
        plaintext = request.body
        if mode == 2:
            try:
                plaintext = self._platform.keys.decrypt_request(request.body)
            except CipherError as error:
                raise Malformed("the encrypted body does not decrypt: %s" % error) from None
        log.update(entry, plaintext=plaintext)
        call = parse_call(plaintext, mode)
        web_method.update(json=call, webObject=call["webObject"], method=call["method"])
        answer = self._script.next((call["webObject"], call["method"]))
        web_method["answer"] = "default" if answer is None else "scripted"
        log.update(entry, webMethod=dict(web_method))
        if answer is None:
            return unknown_method_reply(call["webObject"], call["method"])
        try:
            return answer.reply(self._platform.keys)
        except CipherError as error:
            log.update(entry, standinError=str(error))
            return Reply.text(500, "The stand-in cannot build the scripted reply: %s" % error)

    def control(self, action, payload):
        if action != "answers":
            return None
        unknown = set(payload) - {"webObject", "method", "answers", "always"}
        if unknown:
            raise ValueError("unknown fields: %s" % ", ".join(sorted(unknown)))
        has_object, has_method = "webObject" in payload, "method" in payload
        if has_object != has_method:
            raise ValueError("give both webObject and method, or neither for answers to any call")
        key = (payload["webObject"], payload["method"]) if has_object else None
        if key is not None and not all(isinstance(part, str) and part for part in key):
            raise ValueError("webObject and method must be non-empty strings")
        answers = payload.get("answers", [])
        if not isinstance(answers, list):
            raise ValueError("answers must be a list")
        checked = [Answer(answer) for answer in answers]
        if "always" in payload:
            if key is None:
                raise ValueError("a standing answer (always) belongs to one webObject and method")
            self._script.set_standing(key, None if payload["always"] is None else Answer(payload["always"]))
        return {"queued": self._script.push(key, checked)}

    def reset(self):
        self._script.reset()
