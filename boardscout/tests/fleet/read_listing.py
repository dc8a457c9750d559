#!/usr/bin/env python3
"""Reads a `boardscout -all -csv` or `-all -json` listing on standard input with Python's own csv
or json module, strictly, and prints one line per board, fields joined by "|":

    mac|ip|netmask|dhcp|gateway|dns|security|name as hex|domain as hex|complete|conflict

A field the listing leaves empty (CSV) is empty, null (JSON) is "null"; CSV has no complete
field ("-"). Names and domains are given as the hex of the exact bytes the listing gives back:
CSV fields as read, less the one ' before text a spreadsheet would evaluate (a cell that begins as
a formula without it is refused), JSON strings as UTF-8 or, where name_hex or domain_hex stands beside them,
those bytes (the string must then be their text with U+FFFD for each ill-formed part).

Usage: read_listing.py csv|json < listing
"""
import csv
import io
import json
import sys

HEADER = ["mac", "ip", "netmask", "dhcp", "gateway", "dns", "name", "domain", "security", "conflict"]
KEYS = ["mac", "ip", "netmask", "dhcp", "gateway", "dns", "name", "domain", "security", "complete",
        "conflict"]


def from_csv(data):
    if not data.endswith(b"\r\n"):
        sys.exit("the CSV does not end with CR LF")
    text = io.TextIOWrapper(io.BytesIO(data), encoding="utf-8", errors="surrogateescape", newline="")
    rows = list(csv.reader(text, strict=True))
    if rows[0] != HEADER:
        sys.exit("CSV header: %r" % rows[0])
    for row in rows[1:]:
        if len(row) != len(HEADER):
            sys.exit("CSV row of %d fields" % len(row))
        raw = [unguarded(f.encode("utf-8", "surrogateescape")) for f in row]
        if row[9] not in ("yes", "no"):
            sys.exit("CSV conflict: %r" % row[9])
        print("|".join(row[0:6] + [row[8], raw[6].hex(), raw[7].hex(), "-", row[9]]))


def unguarded(cell):
    """A cell without the ' that keeps a spreadsheet from evaluating it; a cell that would be
    evaluated without one is an error."""
    if cell[:1] == b"'":
        return cell[1:]
    if cell[:1] in (b"=", b"+", b"-", b"@", b"\t", b"\r"):
        sys.exit("a CSV cell begins as a spreadsheet formula: %r" % cell)
    return cell


def json_text(board, key):
    value = board[key]
    if value is None:
        if key + "_hex" in board:
            sys.exit("%s_hex beside a null %s" % (key, key))
        return "null"
    if key + "_hex" in board:
        raw = bytes.fromhex(board[key + "_hex"])
        if value != raw.decode("utf-8", "replace"):
            sys.exit("%s is not the text of %s_hex" % (key, key))
        try:
            raw.decode("utf-8")
            sys.exit("%s_hex beside a name that is UTF-8" % key)
        except UnicodeDecodeError:
            pass
        return raw.hex()
    return value.encode("utf-8").hex()


def shown(value):
    if value is None:
        return "null"
    if value is True:
        return "on"
    if value is False:
        return "off"
    return str(value)


def from_json(data):
    document = json.loads(data.decode("utf-8"))
    if sorted(document) != ["boards", "version"] or document["version"] != 1:
        sys.exit("JSON document: %r" % sorted(document))
    for board in document["boards"]:
        extra = set(board) - set(KEYS) - {"name_hex", "domain_hex"}
        if extra or not set(KEYS) <= set(board):
            sys.exit("JSON board keys: %r" % sorted(board))
        fields = [shown(board[k]) for k in ["mac", "ip", "netmask", "dhcp", "gateway", "dns", "security"]]
        fields += [json_text(board, "name"), json_text(board, "domain"), str(board["complete"]).lower()]
        if not isinstance(board["conflict"], bool):
            sys.exit("JSON conflict: %r" % board["conflict"])
        fields.append("yes" if board["conflict"] else "no")
        print("|".join(fields))


def main():
    data = sys.stdin.buffer.read()
    {"csv": from_csv, "json": from_json}[sys.argv[1]](data)


if __name__ == "__main__":
    main()
