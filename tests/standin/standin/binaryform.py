"""The records' binary form, as event payloads carry it, built from a JSON description of the fields.

A record is a list of fields in key order; each field is an object with one member that names its kind:

    {"string": text}          2-byte byte count, then the UTF-8 bytes
    {"int32": n}, {"int64": n}
                              4 or 8 bytes, signed, little-endian
    {"bool": b}               1 byte
    {"enum": n}               1 byte, 0 to 255
    {"float": x}              4-byte IEEE-754 single
    {"uuid": "shard-digits"}  the 16 bytes of the 32 hexadecimal digits, then the shard byte
    {"dateTime": seconds}     8-byte IEEE-754 double
    {"record": [fields]}      a nested record: its own fields, nothing around them
    {"list": [fields]}        2-byte element count, then each element (a record or a string)
    {"object": [members]}     the generic object form: 2-byte member count, then per member its name
                              (1-byte length, UTF-8), its type byte and its value; a member is
                              {"name": text, KIND: value} with KIND one of MEMBER_KINDS
    {"hex": digits}           these bytes as they stand (for anything the kinds do not give)

A description that does not fit the form (a count, length or number out of range, an unknown kind)
raises ValueError naming the fault.
"""

import re
import struct

UUID_TEXT = re.compile(r"(0|[1-9][0-9]{0,2})-([0-9A-Fa-f]{32})")

_INTEGERS = {"int32": "<i", "int64": "<q", "enum": "<B"}
# The generic object form's value kinds, by type byte.
MEMBER_KINDS = ("object", "bool", "uint8", "int16", "uint16", "int32", "uint32", "int64", "float", "string",
                "dateTime", "uuid")
_MEMBER_INTEGERS = {"uint8": "<B", "int16": "<h", "uint16": "<H", "int32": "<i", "uint32": "<I", "int64": "<q"}


def _count(value, limit, what):
    if value > limit:
        raise ValueError("%s is %d, more than the form's %d" % (what, value, limit))
    return value


def _integer(value, layout, kind):
    if type(value) is not int:
        raise ValueError("%s must be an integer, not %r" % (kind, value))
    try:
        return struct.pack(layout, value)
    except struct.error:
        raise ValueError("%s %d is out of its range" % (kind, value)) from None


def _number(value, layout, kind):
    if type(value) not in (int, float):
        raise ValueError("%s must be a number, not %r" % (kind, value))
    try:
        return struct.pack(layout, value)
    except (OverflowError, struct.error):
        raise ValueError("%s %r does not fit its form" % (kind, value)) from None


def text_bytes(value, count_width, what="string"):
    """A text with its byte count in front: 1 byte for names, 2 for a record's strings."""
    if not isinstance(value, str):
        raise ValueError("%s must be a text, not %r" % (what, value))
    data = value.encode("utf-8")
    _count(len(data), (1 << (8 * count_width)) - 1, "the byte count of the %s %r" % (what, value))
    return len(data).to_bytes(count_width, "little") + data


def uuid_bytes(value):
    match = UUID_TEXT.fullmatch(value) if isinstance(value, str) else None
    if match is None or int(match.group(1)) > 255:
        raise ValueError("uuid %r is not a shard of 0 to 255, '-' and 32 hexadecimal digits" % (value,))
    return bytes.fromhex(match.group(2)) + bytes([int(match.group(1))])


def hex_bytes(value, what="hex"):
    try:
        return bytes.fromhex(value)
    except (TypeError, ValueError):
        raise ValueError("%s must be hexadecimal digits, two per byte" % what) from None


def _only_member(field, what):
    if not isinstance(field, dict) or len(field) != 1:
        raise ValueError("a %s is an object with exactly one member naming its kind, not %r" % (what, field))
    return next(iter(field.items()))


def _items(value, kind):
    if not isinstance(value, list):
        raise ValueError("%s must be a list" % kind)
    return value


def field_bytes(field):
    kind, value = _only_member(field, "field")
    if kind == "string":
        return text_bytes(value, 2)
    if kind in _INTEGERS:
        return _integer(value, _INTEGERS[kind], kind)
    if kind == "bool":
        if type(value) is not bool:
            raise ValueError("bool must be true or false, not %r" % (value,))
        return bytes([value])
    if kind == "float":
        return _number(value, "<f", kind)
    if kind == "dateTime":
        return _number(value, "<d", kind)
    if kind == "uuid":
        return uuid_bytes(value)
    if kind == "record":
        return record_bytes(value)
    if kind == "list":
        elements = _items(value, kind)
        _count(len(elements), 0xFFFF, "the element count of a list")
        return len(elements).to_bytes(2, "little") + b"".join(field_bytes(element) for element in elements)
    if kind == "object":
        return object_bytes(value)
    if kind == "hex":
        return hex_bytes(value)
    raise ValueError("unknown field kind %r" % kind)


def record_bytes(fields):
    return b"".join(field_bytes(field) for field in _items(fields, "record"))


def _member_bytes(member):
    if not isinstance(member, dict) or len(member) != 2 or "name" not in member:
        raise ValueError("an object member is {\"name\": text, KIND: value}, not %r" % (member,))
    kind, value = next((kind, value) for kind, value in member.items() if kind != "name")
    if kind not in MEMBER_KINDS:
        raise ValueError("unknown object member kind %r; one of %s" % (kind, ", ".join(MEMBER_KINDS)))
    head = text_bytes(member["name"], 1, "member name") + bytes([MEMBER_KINDS.index(kind)])
    if kind in _MEMBER_INTEGERS:
        return head + _integer(value, _MEMBER_INTEGERS[kind], kind)
    if kind == "object":
        return head + object_bytes(value)
    return head + field_bytes({kind: value})


def object_bytes(members):
    members = _items(members, "object")
    _count(len(members), 0xFFFF, "the member count of an object")
    return len(members).to_bytes(2, "little") + b"".join(_member_bytes(member) for member in members)
