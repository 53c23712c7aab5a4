#!/usr/bin/env python3
"""Builds the example table customer.dbf (with its memo file customer.dbt).

A dBASE III table with memo: numeric fields with and without decimals, two
character fields, a date, a logical and a memo field; four records, the
third of them deleted, one with a blank date. The bytes are always the
same, so the texts in one_file/ and two_files/ stay what it converts to.

Usage: python3 make_customer.py [DIRECTORY]   (default: beside this script)
"""
import os
import struct
import sys

FIELDS = [  # name, type, length, decimals
    ("CUSTNO", "N", 6, 0),
    ("NAME", "C", 20, 0),
    ("CITY", "C", 12, 0),
    ("BALANCE", "N", 10, 2),
    ("SINCE", "D", 8, 0),
    ("ACTIVE", "L", 1, 0),
    ("NOTES", "M", 10, 0),
]

MEMOS = [
    "Pays by cheque.",
    "Moved to Lyon in 2019.\r\nSend the catalogue in French.",
]

RECORDS = [  # deleted, values in field order (memo: block number or 0)
    (False, ["1001", "Ann Baker", "Leeds", "1250.50", "19990102", "T", 1]),
    (False, ["1002", "Bruno Costa", "Porto", "-80.00", "20240229", "F", 0]),
    (True, ["1003", "Chen Li", "Shanghai", "0.00", "20030715", "T", 0]),
    (False, ["1004", "Dora Eliot", "Lyon", "17.25", "", "?", 2]),
]

MEMO_BLOCK_SIZE = 512


def field_bytes(field, value):
    name, kind, length, decimals = field
    if kind == "N":
        text = value.rjust(length)
    elif kind == "M":
        text = str(value).rjust(length) if value else " " * length
    else:
        text = value.ljust(length)
    data = text.encode("ascii")
    assert len(data) == length, (name, value)
    return data


def table_bytes():
    record_length = 1 + sum(field[2] for field in FIELDS)
    header_length = 32 + 32 * len(FIELDS) + 1
    # Version 0x83: dBASE III with a memo file. Last update 2024-01-02.
    out = bytearray(struct.pack("<BBBBIHH20x", 0x83, 124, 1, 2, len(RECORDS), header_length, record_length))
    for name, kind, length, decimals in FIELDS:
        out += struct.pack("<11sc4xBB14x", name.encode("ascii"), kind.encode("ascii"), length, decimals)
    out += b"\x0D"
    for is_deleted, values in RECORDS:
        out += b"*" if is_deleted else b" "
        for field, value in zip(FIELDS, values):
            out += field_bytes(field, value)
    out += b"\x1A"
    return bytes(out)


def memo_bytes():
    # Block 0 holds the number of the next free block; each memo starts a
    # block and ends with two 0x1A bytes.
    blocks = []
    for text in MEMOS:
        data = text.encode("ascii") + b"\x1A\x1A"
        size = -(-len(data) // MEMO_BLOCK_SIZE) * MEMO_BLOCK_SIZE
        blocks.append(data.ljust(size, b"\x00"))
    next_free = 1 + sum(len(block) // MEMO_BLOCK_SIZE for block in blocks)
    header = struct.pack("<I", next_free).ljust(MEMO_BLOCK_SIZE, b"\x00")
    return header + b"".join(blocks)


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(directory, "customer.dbf"), "wb") as table:
        table.write(table_bytes())
    with open(os.path.join(directory, "customer.dbt"), "wb") as memo:
        memo.write(memo_bytes())


if __name__ == "__main__":
    main()
