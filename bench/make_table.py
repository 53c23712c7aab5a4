#!/usr/bin/env python3
"""Writes a large dBASE III table for the benchmark, the same bytes every time.

Three shapes. "wide" (the default) holds a customer-like mix of 28 fields in
423-byte records: character fields of 1 to 80 bytes, numeric fields with and
without decimals, dates (some blank), logicals and a memo field. "short"
holds 12 fields in 203-byte records (C 1, C 10, C 30, C 80, N 6.0, N 10.2,
N 4.0, N 12.4, D, L, C 20, C 20): more line ends per byte of table. "tiny"
is a code list, 2 fields in 10-byte records (N 3.0, C 6): the cost of each
record and each field against very few bytes. All have about 2 % deleted
records. A pool of record variants is made once from
a fixed seed and cycled, so a gigabyte is written in big blocks at the speed
of the disk.

    make_table.py OUT.dbf --size 100M     # K, M and G count 1024, 1024², 1024³
    make_table.py OUT.dbf --size 100M --shape short
    make_table.py OUT.dbf --size 100M --shape tiny
    make_table.py OUT.dbf --size 100M --memo-file OUT.dbt

A reader that opens the memo file of a table with memo fields (as pgdbf
does) gets one with --memo-file: a dBASE III memo file of its header block
alone, so every memo value of the table points past its end.

The file is as long as the size asks for, or shorter by less than one record.
"""

import argparse
import random
import re
import struct
import sys

VERSION_DBASE_III = 0x03
TABLE_HEADER_SIZE = 32
FIELD_DESCRIPTOR_SIZE = 32
DESCRIPTOR_TERMINATOR = b"\x0d"
END_OF_FILE_MARKER = b"\x1a"
LIVE_FLAG = b" "
DELETED_FLAG = b"*"
LAST_UPDATE = (124, 3, 15)  # year - 1900, month, day
MEMO_BLOCK_SIZE = 512
MEMO_VERSION_OFFSET = 16
MEMO_VERSION_DBASE_III = 0x03
SEED = 19870402
POOL_RECORDS = 4099  # prime, so runs of values do not line up with the field cycle
WRITE_BLOCK = 4 << 20
SIZE_SUFFIXES = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}

# Name, type, length, decimals.
WIDE_FIELDS = [
    ("CUSTNO", "N", 8, 0),
    ("COMPANY", "C", 40, 0),
    ("LASTNAME", "C", 25, 0),
    ("FIRSTNAME", "C", 20, 0),
    ("TITLE", "C", 4, 0),
    ("STREET", "C", 35, 0),
    ("ZIP", "C", 5, 0),
    ("CITY", "C", 30, 0),
    ("COUNTRY", "C", 2, 0),
    ("PHONE", "C", 16, 0),
    ("EMAIL", "C", 48, 0),
    ("CATEGORY", "C", 1, 0),
    ("BIRTHDATE", "D", 8, 0),
    ("JOINED", "D", 8, 0),
    ("LASTORDER", "D", 8, 0),
    ("BALANCE", "N", 12, 2),
    ("CREDIT", "N", 10, 2),
    ("DISCOUNT", "N", 5, 2),
    ("RATE", "N", 7, 4),
    ("ORDERS", "N", 5, 0),
    ("ITEMS", "N", 7, 0),
    ("TURNOVER", "N", 11, 0),
    ("ACTIVE", "L", 1, 0),
    ("NEWSLETTER", "L", 1, 0),
    ("REMARK", "C", 80, 0),
    ("NOTES", "M", 10, 0),
    ("REGION", "C", 3, 0),
    ("SALESREP", "C", 12, 0),
]

SHORT_FIELDS = [
    ("GRADE", "C", 1, 0),
    ("CODE", "C", 10, 0),
    ("ITEM", "C", 30, 0),
    ("REMARK", "C", 80, 0),
    ("QUANTITY", "N", 6, 0),
    ("PRICE", "N", 10, 2),
    ("YEAR", "N", 4, 0),
    ("RATE", "N", 12, 4),
    ("SHIPPED", "D", 8, 0),
    ("PAID", "L", 1, 0),
    ("CITY", "C", 20, 0),
    ("CONTACT", "C", 20, 0),
]

TINY_FIELDS = [
    ("CODE", "N", 3, 0),
    ("LABEL", "C", 6, 0),
]

LAST_NAMES = [
    "Miller", "Schmidt", "Dubois", "Rossi", "Novak", "Jensen", "Garcia", "Kowalski",
    "Nielsen", "Bauer", "Moreau", "Esposito", "Horvath", "Lindqvist", "Martin", "Weber",
    "M\x81ller", "Fran\x87ois", "Hoffmann", "Van der Berg", "O'Neill", "Svensson",
]
FIRST_NAMES = [
    "Anna", "Peter", "Marie", "Luca", "Jan", "Sofia", "Carlos", "Eva", "Thomas",
    "Ingrid", "J\x81rgen", "Chlo\x8a", "Marco", "Karin", "Pavel", "Lena", "Olaf", "",
]
TITLES = ["", "Dr.", "Mr.", "Mrs.", "Ms.", "Prof"]
COMPANY_WORDS = [
    "Nordic", "Alpine", "Coastal", "Metro", "United", "Delta", "Orion", "Summit",
    "Harbor", "Sunrise", "Atlas", "Vector", "Pioneer", "Crown", "Baltic", "Iberian",
]
COMPANY_KINDS = [
    "Trading", "Tools", "Foods", "Logistics", "Textiles", "Software", "Print",
    "Motors", "Furniture", "Optics", "Hardware", "Travel",
]
COMPANY_FORMS = ["Ltd", "GmbH", "S.A.", "AB", "& Co.", "Inc.", "S.r.l.", "B.V.", ""]
STREETS = [
    "Main Street", "Hauptstra\xe1e", "Rue de la Paix", "Via Roma", "Storgatan",
    "Church Lane", "Market Square", "Station Road", "Lindenallee", "Calle Mayor",
    "Harbour View", "Old Mill Road",
]
CITIES = [
    ("Hamburg", "DE"), ("Lyon", "FR"), ("Milano", "IT"), ("Uppsala", "SE"),
    ("Leeds", "GB"), ("Brno", "CZ"), ("Sevilla", "ES"), ("Aarhus", "DK"),
    ("Graz", "AT"), ("Utrecht", "NL"), ("K\x94ln", "DE"), ("Zaragoza", "ES"),
    ("Gdansk", "PL"), ("Bergen", "NO"), ("Cork", "IE"), ("Li\x8age", "BE"),
]
MAIL_DOMAINS = ["example.com", "mail.example.org", "post.example.net", "corp.example"]
REMARKS = [
    "", "", "", "Call before delivery.", "Prefers invoices by post.",
    "Key account; check credit limit each quarter.",
    "Moved to new premises, see street.", "Do not contact on Fridays.",
    "Reseller since the spring fair, discount agreed in writing.",
    "Returned goods twice - check packaging.",
    "Payment terms 30 days net, 2 % within 10 days, as agreed with the branch office.",
]
CATEGORIES = "ABCDX "
REGIONS = ["N", "S", "E", "W", "NE", "NW", "SE", "SW", "C", "INT"]
SALES_REPS = ["HOLM", "BRANDT", "LEROY", "VERDI", "NOVAKOVA", "", "PARKER", "ENGSTROM"]
LOGICALS = "TTTTTTFFFFYN?"


def parse_size(text):
    """Returns the byte count of a size such as 4096, 64K, 10M or 1G."""
    text = text.strip().upper()
    if text.endswith("IB"):
        text = text[:-2]
    elif text.endswith("B"):
        text = text[:-1]
    suffix = text[-1:] if text[-1:] in SIZE_SUFFIXES else ""
    digits = text[: len(text) - len(suffix)]
    if not digits.isdigit():
        raise argparse.ArgumentTypeError("not a size: " + text)
    return int(digits) * SIZE_SUFFIXES[suffix]


def record_length(fields):
    return 1 + sum(length for _, _, length, _ in fields)


def header_length(fields):
    return TABLE_HEADER_SIZE + FIELD_DESCRIPTOR_SIZE * len(fields) + len(DESCRIPTOR_TERMINATOR)


def record_count_for(fields, size):
    room = size - header_length(fields) - len(END_OF_FILE_MARKER)
    return max(0, room // record_length(fields))


def make_header(fields, record_count):
    year, month, day = LAST_UPDATE
    header = struct.pack("<BBBBIHH20x", VERSION_DBASE_III, year, month, day,
                         record_count, header_length(fields), record_length(fields))
    descriptors = []
    for name, kind, length, decimals in fields:
        descriptors.append(struct.pack("<11sc4xBB14x", name.encode("ascii"),
                                       kind.encode("ascii"), length, decimals))
    return header + b"".join(descriptors) + DESCRIPTOR_TERMINATOR


def character(text, length):
    """Left-justified and padded with spaces, as dBASE stores it."""
    return text.encode("latin-1")[:length].ljust(length, b" ")


def numeric(value, length, decimals):
    """Right-justified, or all spaces for None; a value too wide is stars."""
    if value is None:
        return b" " * length
    text = "%.*f" % (decimals, value) if decimals else "%d" % value
    if len(text) > length:
        return b"*" * length
    return text.encode("ascii").rjust(length, b" ")


def date(rng, first_year, last_year, blank_share):
    if rng.random() < blank_share:
        return b" " * 8
    return b"%04d%02d%02d" % (rng.randint(first_year, last_year), rng.randint(1, 12),
                              rng.randint(1, 28))


def make_wide_values(rng, number):
    """The field values of one wide record, in the order of WIDE_FIELDS."""
    first = rng.choice(FIRST_NAMES)
    last = rng.choice(LAST_NAMES)
    city, country = rng.choice(CITIES)
    company = ""
    if rng.random() < 0.6:
        company = " ".join(part for part in (rng.choice(COMPANY_WORDS), rng.choice(COMPANY_KINDS),
                                             rng.choice(COMPANY_FORMS)) if part)
    mail = ""
    if rng.random() < 0.8:
        local = "%s.%s" % (first or "info", last)
        mail = "%s@%s" % (re.sub("[^a-z.]", "", local.lower()), rng.choice(MAIL_DOMAINS))
    orders = rng.randint(0, 400)
    balance = None if rng.random() < 0.03 else rng.uniform(-25000, 250000)
    memo = b" " * 10 if rng.random() < 0.55 else numeric(rng.randint(1, 900000), 10, 0)
    return [
        numeric(number, 8, 0),
        character(company, 40),
        character(last, 25),
        character(first, 20),
        character(rng.choice(TITLES), 4),
        character("%s %d" % (rng.choice(STREETS), rng.randint(1, 240)), 35),
        character("%05d" % rng.randint(1000, 99999), 5),
        character(city, 30),
        character(country, 2),
        character("+%d %d %d" % (rng.randint(30, 49), rng.randint(10, 999),
                                 rng.randint(10000, 9999999)), 16),
        character(mail, 48),
        character(rng.choice(CATEGORIES), 1),
        date(rng, 1930, 2004, 0.15),
        date(rng, 1985, 2024, 0.02),
        date(rng, 2015, 2024, 0.25),
        numeric(balance, 12, 2),
        numeric(rng.choice([0, 500, 1000, 5000, 10000, 25000, 99999.99]), 10, 2),
        numeric(rng.choice([0, 0, 2.5, 5, 10, 12.75]), 5, 2),
        numeric(rng.uniform(0, 99), 7, 4),
        numeric(orders, 5, 0),
        numeric(orders * rng.randint(1, 40), 7, 0),
        numeric(rng.randint(0, 9999999999), 11, 0),
        character(rng.choice(LOGICALS), 1),
        character(rng.choice(LOGICALS), 1),
        character(rng.choice(REMARKS), 80),
        memo,
        character(rng.choice(REGIONS), 3),
        character(rng.choice(SALES_REPS), 12),
    ]


def make_short_values(rng, number):
    """The field values of one short record, in the order of SHORT_FIELDS."""
    price = None if rng.random() < 0.03 else rng.uniform(0, 99999)
    return [
        character(rng.choice(CATEGORIES), 1),
        character("%s-%05d" % (rng.choice(REGIONS), number % 100000), 10),
        character("%s %s" % (rng.choice(COMPANY_WORDS), rng.choice(COMPANY_KINDS)), 30),
        character(rng.choice(REMARKS), 80),
        numeric(rng.randint(0, 99999), 6, 0),
        numeric(price, 10, 2),
        numeric(rng.randint(1985, 2024), 4, 0),
        numeric(rng.uniform(0, 9999), 12, 4),
        date(rng, 1995, 2024, 0.10),
        character(rng.choice(LOGICALS), 1),
        character(rng.choice(CITIES)[0], 20),
        character("%s %s" % (rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)), 20),
    ]


TINY_LABELS = ["", "OPEN", "CLOSED", "HOLD", "SENT", "PAID", "VOID", "DRAFT", "N/A", "K\x94LN"]


def make_tiny_values(rng, number):
    """The field values of one tiny record, in the order of TINY_FIELDS."""
    return [
        numeric(None if rng.random() < 0.02 else number % 1000, 3, 0),
        character(rng.choice(TINY_LABELS), 6),
    ]


# Shape name: the fields and the maker of one record's values.
SHAPES = {
    "wide": (WIDE_FIELDS, make_wide_values),
    "short": (SHORT_FIELDS, make_short_values),
    "tiny": (TINY_FIELDS, make_tiny_values),
}


def make_pool(shape):
    """POOL_RECORDS records, deletion flag included, as one block of bytes."""
    fields, make_values = SHAPES[shape]
    rng = random.Random(SEED)
    records = []
    for index in range(POOL_RECORDS):
        flag = DELETED_FLAG if rng.random() < 0.02 else LIVE_FLAG
        values = make_values(rng, index + 1)
        assert len(values) == len(fields)
        for value, (name, _, length, _) in zip(values, fields):
            assert len(value) == length, name
        records.append(flag + b"".join(values))
    return b"".join(records)


def write_table(path, size, shape):
    """Writes the table; returns the record count and the file size."""
    fields = SHAPES[shape][0]
    length = record_length(fields)
    count = record_count_for(fields, size)
    pool = make_pool(shape)
    # Whole pools per block, so every block starts at a record boundary.
    block = pool * max(1, WRITE_BLOCK // len(pool))
    block_records = len(block) // length
    with open(path, "wb") as table:
        table.write(make_header(fields, count))
        left = count
        while left >= block_records:
            table.write(block)
            left -= block_records
        table.write(block[: left * length])
        table.write(END_OF_FILE_MARKER)
        written = table.tell()
    return count, written


def write_memo_file(path):
    """A dBASE III memo file of its header block: the next free block is 1."""
    header = bytearray(MEMO_BLOCK_SIZE)
    struct.pack_into("<I", header, 0, 1)
    header[MEMO_VERSION_OFFSET] = MEMO_VERSION_DBASE_III
    with open(path, "wb") as memo:
        memo.write(header)


def main():
    parser = argparse.ArgumentParser(description="Writes a large dBASE III table, the same bytes every time.")
    parser.add_argument("table", help="the file to write")
    parser.add_argument("--size", type=parse_size, required=True,
                        help="the file size in bytes, or with K, M or G (1024, 1024², 1024³)")
    parser.add_argument("--shape", choices=sorted(SHAPES), default="wide",
                        help="wide: 28 fields, 423-byte records (the default); short: 12 fields, 203 bytes; "
                        "tiny: 2 fields, 10 bytes")
    parser.add_argument("--memo-file", help="also write an empty memo file of this name")
    parser.add_argument("--quiet", action="store_true", help="write no summary line")
    arguments = parser.parse_args()
    fields = SHAPES[arguments.shape][0]
    if arguments.size < header_length(fields) + len(END_OF_FILE_MARKER):
        parser.error("the size is below the %d bytes of the header and end marker"
                     % (header_length(fields) + len(END_OF_FILE_MARKER)))
    count, written = write_table(arguments.table, arguments.size, arguments.shape)
    if arguments.memo_file:
        write_memo_file(arguments.memo_file)
    if not arguments.quiet:
        print("%s: %d records of %d bytes, %d fields, header %d bytes, %d bytes in all"
              % (arguments.table, count, record_length(fields), len(fields), header_length(fields),
                 written))
    return 0


if __name__ == "__main__":
    sys.exit(main())
