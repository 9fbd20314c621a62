"""HTTP/1.1 as the stand-in reads and writes it: strict request parsing, the reply description."""

import http

MAX_LINE = 65536
MAX_HEADER_LINES = 200
MAX_BODY = 64 * 1024 * 1024


class Malformed(Exception):
    """A request that does not have the form its service expects; answered with 400."""


class Request:
    def __init__(self, request_line, method, target, version, header_lines, headers, body):
        self.request_line = request_line
        self.method = method
        self.target = target
        self.path, separator, query = target.partition("?")
        self.query = query if separator else None
        self.version = version
        self.header_lines = header_lines
        self.headers = headers
        self.body = body

    def header(self, name):
        """The value of the first header of that name (ignoring case), or None."""
        for header_name, value in self.headers:
            if header_name.lower() == name.lower():
                return value
        return None

    def wants_close(self):
        connection = (self.header("Connection") or "").lower()
        return self.version == "HTTP/1.0" or connection == "close"


class Reply:
    """What to send back: normally a status, header lines and a body, sent with its Content-Length.

    stall holds the reply until released; close_without_reply drops the connection
    instead; chunked sends the body in chunks without a length; content_length
    announces another length than the body's and closes after the body.
    """

    def __init__(self, status=200, body=b"", content_type="application/json", header_lines=(),
                 chunked=False, content_length=None, close_without_reply=False, stall=False):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.header_lines = list(header_lines)
        self.chunked = chunked
        self.content_length = content_length
        self.close_without_reply = close_without_reply
        self.stall = stall

    @classmethod
    def text(cls, status, message):
        return cls(status=status, body=(message + "\n").encode("utf-8"), content_type="text/plain; charset=utf-8")

    def encode(self, close):
        """The reply's bytes on the wire; close adds "Connection: close"."""
        try:
            phrase = http.HTTPStatus(self.status).phrase
        except ValueError:
            phrase = "Status"
        lines = ["HTTP/1.1 %d %s" % (self.status, phrase)]
        if self.content_type is not None:
            lines.append("Content-Type: " + self.content_type)
        lines += self.header_lines
        if self.chunked:
            lines.append("Transfer-Encoding: chunked")
            body = _chunked(self.body)
        else:
            length = len(self.body) if self.content_length is None else self.content_length
            lines.append("Content-Length: %d" % length)
            body = self.body
        if close:
            lines.append("Connection: close")
        return "".join(line + "\r\n" for line in lines).encode("latin-1") + b"\r\n" + body


def _chunked(body):
    # Two chunks, so that the client really has to join them.
    half = len(body) // 2
    out = b""
    for piece in (body[:half], body[half:]):
        if piece:
            out += b"%x\r\n" % len(piece) + piece + b"\r\n"
    return out + b"0\r\n\r\n"


def _read_line(rfile, what):
    line = rfile.readline(MAX_LINE + 1)
    if len(line) > MAX_LINE:
        raise Malformed("the %s is longer than %d bytes" % (what, MAX_LINE))
    if line and not line.endswith(b"\r\n"):
        raise Malformed("the %s does not end in CRLF" % what)
    return line


def _parse_request_line(line):
    text = line[:-2].decode("latin-1")
    parts = text.split(" ")
    if len(parts) != 3 or not all(parts):
        raise Malformed("the request line %r is not 'METHOD target HTTP/1.x'" % text)
    method, target, version = parts
    if version not in ("HTTP/1.1", "HTTP/1.0"):
        raise Malformed("unsupported HTTP version %r" % version)
    if not target.startswith("/"):
        raise Malformed("the request target %r is not an absolute path" % target)
    return text, method, target, version


def _parse_header_line(text):
    name, colon, value = text.partition(":")
    if not colon or not name or name != name.strip():
        raise Malformed("the header line %r is not 'Name: value'" % text)
    return name, value.strip(" \t")


def _read_body(rfile, wfile, request_fields):
    headers = request_fields["headers"]
    names = [name.lower() for name, _ in headers]
    if "transfer-encoding" in names:
        raise Malformed("a request body with Transfer-Encoding is not expected")
    if names.count("content-length") > 1:
        raise Malformed("more than one Content-Length")
    if "content-length" not in names:
        if request_fields["method"] == "POST":
            raise Malformed("a POST without Content-Length")
        return b""
    length_text = headers[names.index("content-length")][1]
    if not length_text.isdigit() or int(length_text) > MAX_BODY:
        raise Malformed("the Content-Length %r is not a byte count up to %d" % (length_text, MAX_BODY))
    length = int(length_text)
    expect = [value for name, value in headers if name.lower() == "expect"]
    if expect and expect[0].lower() == "100-continue":
        wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
        wfile.flush()
    body = rfile.read(length)
    if len(body) != length:
        raise Malformed("the body ended after %d of %d bytes" % (len(body), length))
    return body


def read_request(rfile, wfile, fields):
    """Reads one request; None at a clean end of the connection.

    fields collects what was read so far, so that a malformed request is still
    recorded as far as it came.
    """
    line = _read_line(rfile, "request line")
    if not line:
        return None
    fields["request_line"] = line[:-2].decode("latin-1")
    request_line, method, target, version = _parse_request_line(line)
    fields.update(method=method, target=target, version=version, header_lines=[], headers=[])
    while True:
        line = _read_line(rfile, "header line")
        if not line:
            raise Malformed("the connection ended inside the request head")
        if line == b"\r\n":
            break
        text = line[:-2].decode("latin-1")
        fields["header_lines"].append(text)
        if len(fields["header_lines"]) > MAX_HEADER_LINES:
            raise Malformed("more than %d header lines" % MAX_HEADER_LINES)
        fields["headers"].append(_parse_header_line(text))
    body = _read_body(rfile, wfile, fields)
    fields["body"] = body
    return Request(request_line, method, target, version, fields["header_lines"], fields["headers"], body)
