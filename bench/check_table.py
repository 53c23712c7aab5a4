#!/usr/bin/env python3
"""Reads a dBASE table as a general reader would and checks that it holds together.

    check_table.py TABLE.dbf                 # a summary, exit code 1 on a fault
    check_table.py TABLE.dbf --lines 1       # also: the line count of the converted text

It checks the header against the file: the descriptors end with 0x0D where
the header length says, the field lengths add up to the record length, and
header + count * record length + the 0x1A end marker is the file size. Then
every record is looked at: its deletion flag, dates, numbers and logicals.
With --lines it checks the header only and prints how many lines the
converter writes into the txt file in that mode (1 or 2), so a script can
check an output it does not read.
"""

import argparse
import mmap
import os
import struct
import sys

TABLE_HEADER_SIZE = 32
FIELD_DESCRIPTOR_SIZE = 32
DESCRIPTOR_TERMINATOR = 0x0D
END_OF_FILE_MARKER = 0x1A
DEFINITION_FIXED_LINES = 3
DEFINED_TYPES = b"CDLMN"
WRITTEN_TYPES = b"CDLN"
LOGICAL_VALUES = b"TtFfYyNn? "


def read_descriptors(data, header_length, faults):
    fields = []
    position = TABLE_HEADER_SIZE
    while position < header_length and data[position] != DESCRIPTOR_TERMINATOR:
        if position + FIELD_DESCRIPTOR_SIZE > header_length:
            faults.append("descriptor at %d runs past the header" % position)
            break
        raw_name, kind, length, decimals = struct.unpack_from("<11sc4xBB14x", data, position)
        name = raw_name.split(b"\0", 1)[0].decode("latin-1")
        fields.append((name, kind[0], length, decimals))
        position += FIELD_DESCRIPTOR_SIZE
    if position >= header_length or data[position] != DESCRIPTOR_TERMINATOR:
        faults.append("no 0x0D terminator after the descriptors")
    elif position + 1 != header_length:
        faults.append("header length %d, but the terminator is at %d" % (header_length, position))
    return fields


def check_value(kind, length, decimals, value):
    """Returns what is wrong with one value, or None."""
    if kind == ord("D"):
        if value == b" " * 8:
            return None
        if len(value) != 8 or not value.isdigit():
            return "date %r" % value
        month, day = int(value[4:6]), int(value[6:8])
        if not (1 <= month <= 12 and 1 <= day <= 31):
            return "date %r" % value
    elif kind == ord("N"):
        text = value.strip()
        if not text or set(text) == {ord("*")}:
            return None
        try:
            float(text)
        except ValueError:
            return "number %r" % value
        if decimals and b"." in text and len(text.split(b".")[1]) != decimals:
            return "number %r with %d decimals" % (value, decimals)
    elif kind == ord("L"):
        if value not in [bytes([letter]) for letter in LOGICAL_VALUES]:
            return "logical %r" % value
    elif kind == ord("M"):
        if value.strip() and not value.strip().isdigit():
            return "memo block %r" % value
    if kind != ord("M") and (b"\0" in value or b"\n" in value):
        return "zero byte or line feed in %r" % value
    return None


def check_records(data, header_length, record_length, record_count, fields, faults):
    deleted = 0
    for index in range(record_count):
        start = header_length + index * record_length
        flag = data[start]
        if flag == ord("*"):
            deleted += 1
        elif flag != ord(" "):
            faults.append("record %d: deletion flag 0x%02x" % (index, flag))
        position = start + 1
        for name, kind, length, decimals in fields:
            fault = check_value(kind, length, decimals, data[position:position + length])
            if fault:
                faults.append("record %d, field %s: %s" % (index, name, fault))
            position += length
        if len(faults) > 20:
            faults.append("more faults left out")
            break
    return deleted


def converted_lines(fields, record_count, mode):
    """Lines in the txt file: the definition in mode 1, then one form-feed
    line and one line per written field for every record."""
    definition = DEFINITION_FIXED_LINES + sum(1 for field in fields if field[1] in DEFINED_TYPES)
    data = record_count * (1 + sum(1 for field in fields if field[1] in WRITTEN_TYPES))
    return data + (definition if mode == 1 else 0)


def main():
    parser = argparse.ArgumentParser(description="Checks that a dBASE table holds together.")
    parser.add_argument("table")
    parser.add_argument("--lines", type=int, choices=(1, 2),
                        help="print only the line count of the converted txt file in this mode")
    arguments = parser.parse_args()
    with open(arguments.table, "rb") as table:
        size = os.fstat(table.fileno()).st_size
        if size < TABLE_HEADER_SIZE:
            print("%s: %d bytes, shorter than a header" % (arguments.table, size))
            return 1
        with mmap.mmap(table.fileno(), 0, access=mmap.ACCESS_READ) as data:
            return check_table(arguments, data)


def check_table(arguments, data):
    version = data[0]
    record_count, header_length, record_length = struct.unpack_from("<IHH", data, 4)
    faults = []
    if header_length > len(data):
        print("%s: header length %d, but the file has %d bytes" % (arguments.table, header_length, len(data)))
        return 1
    fields = read_descriptors(data, header_length, faults)
    if 1 + sum(field[2] for field in fields) != record_length:
        faults.append("record length %d, but the fields add up to %d + 1"
                      % (record_length, sum(field[2] for field in fields)))
    expected_size = header_length + record_count * record_length + 1
    if expected_size != len(data):
        faults.append("header + records + end marker make %d bytes, the file has %d"
                      % (expected_size, len(data)))
    elif data[-1] != END_OF_FILE_MARKER:
        faults.append("the last byte is 0x%02x, not 0x1A" % data[-1])
    if arguments.lines and not faults:
        print(converted_lines(fields, record_count, arguments.lines))
        return 0
    deleted = 0
    if not faults:
        deleted = check_records(data, header_length, record_length, record_count, fields, faults)
    types = "".join(sorted(set(chr(field[1]) for field in fields)))
    print("%s: version 0x%02x, %d records of %d bytes (%d deleted), header %d bytes, "
          "%d fields of types %s, %d bytes"
          % (arguments.table, version, record_count, record_length, deleted, header_length,
             len(fields), types, len(data)))
    for fault in faults:
        print("  fault: " + fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
