"""Reference UTF-8 encodings from Python's codec, for the text conversion tests.

units: one line per UTF-16 unit 1..0xFFFF, its encoding as hex (surrogates encoded as they stand).
scalars: every Unicode scalar value 1..0x10FFFF, encoded as one UTF-8 text, written raw.
"""
import sys

mode = sys.argv[1]
if mode == "units":
    out = [chr(u).encode("utf-8", "surrogatepass").hex() for u in range(1, 0x10000)]
    sys.stdout.write("\n".join(out) + "\n")
elif mode == "scalars":
    text = "".join(chr(c) for c in range(1, 0x110000) if not 0xD800 <= c <= 0xDFFF)
    sys.stdout.buffer.write(text.encode("utf-8"))
else:
    sys.exit("unknown mode " + mode)
