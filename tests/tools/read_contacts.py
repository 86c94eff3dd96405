#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Reads varnolet-db's CSV or vCard output with Python's own readers, so that the tests
check the files against a second, independent implementation.

Usage: read_contacts.py csv|csv-bom|vcard|vcard-properties FILE

csv-bom reads a file that begins with a byte order mark, as spreadsheet programs do.

Prints one line per record or card, each value as hex of its UTF-8 bytes, values separated
by blanks, "-" for a value that is absent. Exit status 3 means a reader is not installed.
"""
import sys


def hexed(value):
    return "-" if value is None else (value.encode("utf-8").hex() or "=")


def read_csv(path, encoding="utf-8"):
    import csv

    with open(path, encoding=encoding, newline="") as f:
        for record in csv.reader(f, strict=True):
            print(" ".join(hexed(v) for v in record))


def cards(path):
    """The cards of a vCard file, as python3-vobject reads them; exit status 3 without it."""
    try:
        import vobject
    except ImportError:
        sys.exit(3)

    with open(path, encoding="utf-8", newline="") as f:
        text = f.read()
    return vobject.readComponents(text)


def read_vcard(path):
    for card in cards(path):
        def first(name, pick=lambda line: True):
            for line in card.contents.get(name, []):
                if pick(line):
                    return line
            return None

        def value(name, pick=lambda line: True):
            line = first(name, pick)
            return None if line is None else line.value

        def has_type(kind):
            return lambda line: kind in [t.lower() for t in line.params.get("TYPE", [])]

        adr = first("adr")
        street = None
        if adr is not None:
            street = adr.value.street
            if isinstance(street, list):
                street = ",".join(street)
        print(" ".join(hexed(v) for v in [
            value("version"),
            value("fn"),
            street,
            value("bday"),
            value("email"),
            value("x-varnolet-joining-date"),
            value("tel", has_type("cell")),
            value("tel", has_type("voice")),
            value("note"),
        ]))


def read_vcard_properties(path):
    """Every property of every card but VERSION, one card a line, each "name=value"."""
    for card in cards(path):
        values = []
        for line in card.getChildren():
            if line.name.lower() == "version":
                continue
            value = line.value
            if line.name.lower() == "adr":
                value = value.street
            if isinstance(value, list):
                value = ",".join(value)
            values.append(line.name.lower() + "=" + str(value))
        print(" ".join(hexed(v) for v in values))


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    {
        "csv": read_csv,
        "csv-bom": lambda p: read_csv(p, "utf-8-sig"),
        "vcard": read_vcard,
        "vcard-properties": read_vcard_properties,
    }[kind](path)
