"""The records' binary form built from a description: the exact bytes of every kind, and what is refused."""

import struct
import unittest

from standin import binaryform

UUID = "3-000102030405060708090a0b0c0d0e0f"
UUID_BYTES = bytes(range(16)) + b"\x03"


class RecordBytesTest(unittest.TestCase):
    def test_each_kind_gives_its_bytes(self):
        cases = [
            ("string", [{"string": "h\u00e9"}], "0300" "68c3a9"),
            ("empty string", [{"string": ""}], "0000"),
            ("string with a NUL", [{"string": "a\u0000b"}], "0300" "610062"),
            ("int32", [{"int32": -2}], "feffffff"),
            ("int64", [{"int64": 2 ** 40}], "0000000000010000"),
            ("bool", [{"bool": True}, {"bool": False}], "0100"),
            ("enum", [{"enum": 200}], "c8"),
            ("float", [{"float": 1.5}], "0000c03f"),
            ("uuid", [{"uuid": UUID}], UUID_BYTES.hex()),
            ("uuid in capitals", [{"uuid": "255-" + "AB" * 16}], "ab" * 16 + "ff"),
            ("dateTime", [{"dateTime": 1234.9}], struct.pack("<d", 1234.9).hex()),
            ("nested record", [{"record": [{"string": "a"}, {"int32": 1}]}, {"bool": True}],
             "0100" "61" "01000000" "01"),
            ("empty list", [{"list": []}], "0000"),
            ("list of records", [{"list": [{"record": [{"int32": 1}]}, {"record": [{"int32": 2}]}]}],
             "0200" "01000000" "02000000"),
            ("list of strings", [{"list": [{"string": "x"}, {"string": ""}]}], "0200" "010078" "0000"),
            ("hex", [{"hex": "ff00"}, {"int32": 1}], "ff00" "01000000"),
            ("empty object", [{"object": []}], "0000"),
            ("no fields", [], ""),
        ]
        for name, fields, expected in cases:
            with self.subTest(name):
                self.assertEqual(binaryform.record_bytes(fields).hex(), expected)

    def test_each_object_member_kind_has_its_type_byte_and_value(self):
        cases = [
            ({"name": "o", "object": [{"name": "b", "bool": True}]}, "00" "0100" "0162" "01" "01"),
            ({"name": "o", "bool": True}, "01" "01"),
            ({"name": "o", "uint8": 255}, "02" "ff"),
            ({"name": "o", "int16": -2}, "03" "feff"),
            ({"name": "o", "uint16": 65535}, "04" "ffff"),
            ({"name": "o", "int32": -2}, "05" "feffffff"),
            ({"name": "o", "uint32": 2 ** 32 - 1}, "06" "ffffffff"),
            ({"name": "o", "int64": 1 + 2 ** 32}, "07" "0100000001000000"),
            ({"name": "o", "float": -2.0}, "08" "000000c0"),
            ({"name": "o", "string": "ab"}, "09" "0200" "6162"),
            ({"name": "o", "dateTime": 1.0}, "0a" + struct.pack("<d", 1.0).hex()),
            ({"name": "o", "uuid": UUID}, "0b" + UUID_BYTES.hex()),
        ]
        for member, value in cases:
            with self.subTest(next(kind for kind in member if kind != "name")):
                self.assertEqual(binaryform.record_bytes([{"object": [member]}]).hex(), "0100" "016f" + value)

    def test_a_description_that_does_not_fit_the_form_is_refused(self):
        cases = [
            ("int32 too big", {"int32": 2 ** 31}, "out of its range"),
            ("int32 as bool", {"int32": True}, "must be an integer"),
            ("int32 as float", {"int32": 1.5}, "must be an integer"),
            ("enum 256", {"enum": 256}, "out of its range"),
            ("enum -1", {"enum": -1}, "out of its range"),
            ("bool as number", {"bool": 1}, "true or false"),
            ("float overflow", {"float": 1e300}, "does not fit"),
            ("dateTime text", {"dateTime": "now"}, "must be a number"),
            ("shard 256", {"uuid": "256-" + "00" * 16}, "shard of 0 to 255"),
            ("shard with a leading zero", {"uuid": "03-" + "00" * 16}, "shard of 0 to 255"),
            ("31 digits", {"uuid": "3-" + "0" * 31}, "32 hexadecimal digits"),
            ("string as number", {"string": 5}, "must be a text"),
            ("string too long", {"string": "x" * 65536}, "more than the form's 65535"),
            ("list too long", {"list": [{"bool": True}] * 65536}, "more than the form's 65535"),
            ("list not a list", {"list": {}}, "must be a list"),
            ("record not a list", {"record": "x"}, "must be a list"),
            ("unknown kind", {"double": 1.0}, "unknown field kind"),
            ("two kinds", {"int32": 1, "bool": True}, "exactly one member"),
            ("odd hex", {"hex": "f"}, "two per byte"),
            ("member without kind", {"object": [{"name": "a"}]}, "{\"name\": text, KIND: value}"),
            ("member kind unknown", {"object": [{"name": "a", "int8": 1}]}, "unknown object member kind"),
            ("member name too long", {"object": [{"name": "x" * 256, "bool": True}]}, "more than the form's 255"),
            ("member uint16 negative", {"object": [{"name": "a", "uint16": -1}]}, "out of its range"),
        ]
        for name, field, fault in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as raised:
                    binaryform.record_bytes([{"int32": 0}, field])
                self.assertIn(fault, str(raised.exception))


if __name__ == "__main__":
    unittest.main()
