#!/usr/bin/python3
"""Writes fuzz/doubles.dict, the libFuzzer dictionary of interesting doubles.

Each value goes in twice: as the 9 bytes of a raw double as the harness
decodes one (a byte of 0xF0 or more, then the value little-endian), and as
the 8 bytes of a value inside a raw settings record.  The values sit where
the arithmetic turns: signed zeros, subnormals, the ends of the range, NaNs
with and without payloads, the neighbours of 1, of the colour and bar caps
and of the int32 truncation bounds, and the powers of two where dx^2 and its
reciprocal stop being exact.

usage: fuzz/make_dictionary.py > fuzz/doubles.dict
"""
import math
import struct

VALUES = [
    ("zero", 0.0), ("negative zero", -0.0), ("one", 1.0), ("minus one", -1.0),
    ("smallest subnormal", 5e-324), ("smallest normal", 2.2250738585072014e-308),
    ("largest finite", 1.7976931348623157e308), ("infinity", math.inf), ("minus infinity", -math.inf),
    ("next above one", 1.0000000000000002), ("next below one", 0.9999999999999999),
    ("2^31", 2147483648.0), ("next below 2^31", 2147483647.9999998), ("minus 2^31", -2147483648.0),
    ("next beyond minus 2^31", -2147483648.0000005), ("minus 2^31 minus 1", -2147483649.0),
    ("255 and a half", 255.5), ("next above 255", 255.00000000000003), ("next above 75", 75.00000000000001),
    ("2^52", 2.0 ** 52), ("2^53", 2.0 ** 53), ("2^511", 2.0 ** 511), ("2^-511", 2.0 ** -511),
    ("2^512", 2.0 ** 512), ("2^-537", 2.0 ** -537), ("2^1023", 2.0 ** 1023), ("2^-1022", 2.0 ** -1022),
    ("2^-1023", 2.0 ** -1023), ("1e-310", 1e-310), ("1e154", 1e154), ("a third", 1 / 3), ("1.1", 1.1),
    ("1/75", 1 / 75),
]
BITS = [
    ("quiet NaN", 0x7FF8000000000000), ("negative quiet NaN", 0xFFF8000000000000),
    ("signalling NaN", 0x7FF0000000000001), ("NaN with a payload", 0x7FF8DEADBEEF0001),
    ("negative signalling NaN", 0xFFF4000000000000), ("largest subnormal", 0x000FFFFFFFFFFFFF),
]


def escaped(data):
    return "".join("\\x%02X" % byte for byte in data)


def main():
    print("# Interesting doubles for fuzz/fuzz_exports.cpp, written by fuzz/make_dictionary.py.")
    entries = [(name, struct.pack("<d", v)) for name, v in VALUES]
    entries += [(name, struct.pack("<Q", b)) for name, b in BITS]
    for name, data in entries:
        key = "".join(c if c.isalnum() else "_" for c in name)
        print("# " + name)
        print('decoded_%s="%s"' % (key, escaped(b"\xF0" + data)))
        print('raw_%s="%s"' % (key, escaped(data)))


if __name__ == "__main__":
    main()
