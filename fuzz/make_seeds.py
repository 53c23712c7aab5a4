#!/usr/bin/env python3
"""Writes the committed seed corpora of the fuzz targets into fuzz/seeds/.

Small tables of our own, built byte by byte, for the conversion target;
paths for the path target; formats, arguments and message files for the
message target. Run it again after changing it: it rewrites every seed it
makes and leaves other files (such as replayed findings) alone.
"""

import pathlib
import struct

SEEDS = pathlib.Path(__file__).resolve().parent / "seeds"


def table(fields, records, record_count=None, header_length=None,
          record_length=None, terminator=b"\r", end=b"\x1a"):
    """A dBASE III table: fields are (name, type, length, decimals)."""
    descriptors = b""
    for name, kind, length, decimals in fields:
        descriptors += (name.encode().ljust(11, b"\0")[:11] + kind.encode()
                        + bytes(4) + bytes([length, decimals]) + bytes(14))
    if header_length is None:
        header_length = 32 + len(descriptors) + 1
    if record_length is None:
        record_length = 1 + sum(field[2] for field in fields)
    if record_count is None:
        record_count = len(records)
    header = (bytes([3, 124, 1, 2]) + struct.pack("<IHH", record_count, header_length, record_length)
              + bytes(20))
    body = b"".join(record.encode("latin-1") for record in records)
    return header + descriptors + terminator + body + end


def row(fields, flag, *values):
    """One record: the deletion flag, then each value fitted to its field."""
    record = flag
    for (name, kind, length, decimals), value in zip(fields, values):
        record += (value.rjust(length) if kind == "N" else value.ljust(length))[:length]
    return record


CUSTOMERS = [("CUSTNO", "N", 6, 0), ("NAME", "C", 12, 0), ("BALANCE", "N", 9, 2),
             ("JOINED", "D", 8, 0), ("ACTIVE", "L", 1, 0), ("NOTES", "M", 10, 0)]
CUSTOMER_RECORDS = [
    row(CUSTOMERS, " ", "42", "Ann Smith", "1200.50", "19991231", "T", "1"),
    row(CUSTOMERS, "*", "43", "Bob Jones", "-3.25", "", "F", ""),
    row(CUSTOMERS, " ", "7", "Zo\xeb", "0.00", "2020010?", "?", ""),
]
NUMBERS = [("I", "N", 4, 0), ("L", "N", 8, 0), ("F", "N", 7, 1), ("BIG", "N", 10, 2)]

TABLES = {
    "customers.dbf": table(CUSTOMERS, CUSTOMER_RECORDS),
    "no_records.dbf": table(CUSTOMERS, []),
    "no_fields.dbf": table([], [" ", " "]),
    "one_char.dbf": table([("C", "C", 1, 0)], [" x", "*y"]),
    "numbers.dbf": table(NUMBERS, [row(NUMBERS, " ", "12", "12345", "123.4", "   12.50")]),
    "unknown_types.dbf": table([("X", "@", 4, 0), ("Y", "c", 3, 0), ("Z", "\xff", 2, 0)],
                               [" abcdxyzqq"]),
    "long_field.dbf": table([("TEXT", "C", 255, 0), ("D", "D", 3, 0)],
                            [" " + "w" * 255 + "201"]),
    "count_lies.dbf": table([("A", "C", 2, 0)], [" ab", " cd"], record_count=0xFFFFFFFF),
    "header_33.dbf": table([("A", "C", 2, 0)], [" ab"], header_length=33),
    "header_97.dbf": table([("A", "C", 2, 0), ("B", "C", 2, 0)], [" abcd"], header_length=97),
    "record_length_0.dbf": table([("A", "C", 2, 0)], [" ab"], record_length=0),
    "record_length_1.dbf": table([("A", "C", 5, 0), ("B", "N", 3, 0)], [" abcde123"], record_length=1),
    "record_length_short.dbf": table([("TEXT", "C", 255, 0)], [" " + "w" * 255] * 4, record_length=1),
    "no_terminator.dbf": table([("A", "C", 3, 0)], ["xabc"], terminator=b""),
    "cut_header.dbf": table(CUSTOMERS, CUSTOMER_RECORDS)[:20],
}

PATHS = [
    "data", "data.dbf", "c:data", "..\\x\\data.dbf", "a:\\dir\\data.", "C:\\WORK\\", "c:/db/*.dbf",
    "da?a", "x..y", "..", "c:.", ".dbf", "", "  data.dbf  ", "verylongname.dbf", "data.dbase",
    "d:data", "e:data", "q:data", "sub/data", "d:\\" + "x" * 70 + "\\y.dbf", "c:" + "n" * 90,
]


def path_seed(switches, *texts):
    return bytes([switches]) + b"\0".join(text.encode("latin-1") for text in texts)


def message_format_seed(present, format_text, *arguments):
    """present: which of format and a1..a5 are given, as a string of 0/1."""
    switches = 0
    for index, flag in enumerate(present):
        if flag == "1":
            switches |= 2 << index
    texts = [format_text, *arguments]
    given = [text for text, flag in zip(texts, present) if flag == "1"]
    return bytes([switches]) + b"\0".join(text.encode("latin-1") for text in given)


def message_lookup_seed(number, arguments, file_bytes):
    switches = 1
    for index, argument in enumerate(arguments):
        if argument is not None:
            switches |= 2 << index
    given = [argument.encode("latin-1") for argument in arguments if argument is not None]
    parts = b"".join(argument + b"\0" for argument in given)
    return bytes([switches]) + struct.pack("<i", number) + parts + file_bytes


MESSAGE_FILE = (b"3325 Free of a null block at %s line %s\n"
                b"3340 Not enough memory at %s line %s\n"
                b"3420 Number base %s is not allowed (%s)\n"
                b"3505 String index %s out of range (%s)\n")

MESSAGES = {
    "plain": message_format_seed("1", "Nothing to fill in"),
    "two_arguments": message_format_seed("111", "3420 base %s is not allowed (%s)", "40", "0"),
    "absent_first": message_format_seed("101", "%s and %s", None, "second"),
    "widths": message_format_seed("1111", "[%-10s|%5.2s|%.0s]", "left", "cut", "gone"),
    "percent": message_format_seed("1", "100%% sure, %d %n %x"),
    "huge_width": message_format_seed("11", "%999999s", "x"),
    "more_conversions": message_format_seed("11", "%s%s%s%s%s%s%s", "only one"),
    "exactly_300": message_format_seed("11", "f" * 150, "a" * 150),
    "over_300": message_format_seed("11", "f" * 150, "a" * 151),
    "all_absent": message_format_seed("000000", ""),
    "five": message_format_seed("111111", "%s-%s-%s-%s-%s", "1", "2", "3", "4", "5"),
    "lookup_found": message_lookup_seed(3420, ["40", "0", None], MESSAGE_FILE),
    "lookup_substring": message_lookup_seed(3420, ["40", None, None],
                                            b"13420 other\n3420 base %s is not allowed (%s)\n"),
    "lookup_missing": message_lookup_seed(3340, [None, None, None], b""),
    "lookup_long_line": message_lookup_seed(3360, ["f", "1", None], b"x" * 246 + b"3360\n"),
    "lookup_no_line_end": message_lookup_seed(3525, [None, None, None], b"3525 No memory"),
    "lookup_hostile": message_lookup_seed(3505, ["a", "b", "c"],
                                          b"3505 %n %999999s %s%s%s%s%s%s%s \xff\x00\x01\n"),
    "lookup_negative": message_lookup_seed(-2147483648, [None, None, None], b"-2147483648 low\n"),
}


def write(folder, name, data):
    path = SEEDS / folder / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def main():
    for name, data in TABLES.items():
        write("convert_fuzzer", name, data)
    for index, text in enumerate(PATHS):
        write("path_fuzzer", f"split_{index:02d}", path_seed(0, text))
        write("path_fuzzer", f"file_name_{index:02d}", path_seed(0x2B, text, "dbf", "txt", "D:\\DB"))
    write("path_fuzzer", "change_directory", path_seed(0x81, "data", "", "", "d:\\"))
    write("path_fuzzer", "long_extension", path_seed(0x23, "data", "..dbase", "t x t", ""))
    for name, data in MESSAGES.items():
        write("message_fuzzer", name, data)


if __name__ == "__main__":
    main()
