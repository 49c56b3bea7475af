#!/usr/bin/env python3
"""Hostile archives for bench/backups.bench.sh, written into the folder given:

lying.zip      a backup of a few bytes whose member states 3.75 GiB
bomb.zip       a backup whose JSON member inflates a thousand to one (1 GiB)
sheet_N.xlsx   malformed spreadsheets of five kinds (N = 0..4): a cut
               package, a directory claiming 60,000 entries, a sheet that
               inflates to 1 GiB, a sheet that is not XML, random bytes

Standard library only; nothing is held whole while it is written."""
import os
import random
import struct
import sys
import zlib

out = sys.argv[1]


def deflated(parts):
    """(raw deflate bytes, crc, size) of the text the generator yields."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunks, crc, size = [], 0, 0
    for p in parts:
        crc = zlib.crc32(p, crc)
        size += len(p)
        chunks.append(c.compress(p))
    chunks.append(c.flush())
    return b"".join(chunks), crc, size


def zip_of(members, stated_sizes=None, stated_entries=None):
    """A ZIP of (name, parts) members, deflated; stated sizes may lie."""
    body, central = b"", b""
    for i, (name, parts) in enumerate(members):
        data, crc, size = deflated(parts)
        if stated_sizes and i in stated_sizes:
            size = stated_sizes[i]
        n = name.encode()
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(data), size, len(n), 0)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(data), size,
                               len(n), 0, 0, 0, 0, 0, len(body)) + n
        body += local + n + data
    count = stated_entries if stated_entries is not None else len(members)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(central), len(body), 0)
    return body + central + end


def repeat(text, times, head=b"", tail=b""):
    yield head
    block = text * max(1, (1 << 20) // len(text))
    per_block = len(block) // len(text)
    left = times
    while left > 0:
        take = min(left, per_block)
        yield block if take == per_block else text * take
        left -= take
    yield tail


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


payload = b'{"exported_at": "2025-01-01 08:00:00", "tables": {"houses": []}}'
write("lying.zip", zip_of([("backup.json", [payload])], stated_sizes={0: 0xF0000000}))
write("bomb.zip", zip_of([("backup.json", repeat(b'{"building": 1}, ', 1 << 26, b'{"tables": {"houses": [',
                                                 b"{}]}}"))]))

rels = (b'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        b'<Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
        b'officeDocument" Target="xl/workbook.xml"/></Relationships>')
workbook = (b'<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
            b'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>'
            b'<sheet name="S" sheetId="1" r:id="s1"/></sheets></workbook>')
wb_rels = (b'<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
           b'<Relationship Id="s1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/'
           b'worksheet" Target="worksheets/sheet1.xml"/></Relationships>')


def package(sheet_parts, **kw):
    return zip_of([("_rels/.rels", [rels]), ("xl/workbook.xml", [workbook]),
                   ("xl/_rels/workbook.xml.rels", [wb_rels]), ("xl/worksheets/sheet1.xml", sheet_parts)], **kw)


head = b'<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>'
small = package([head, b'<row r="1"><c r="A1" t="inlineStr"><is><t>x</t></is></c></row></sheetData></worksheet>'])
write("sheet_0.xlsx", small[: len(small) // 2])
write("sheet_1.xlsx", package([head, b"</sheetData></worksheet>"], stated_entries=60000))
write("sheet_2.xlsx", package(repeat(b'<row><c t="inlineStr"><is><t>x</t></is></c></row>', (1 << 30) // 48, head,
                                     b"</sheetData></worksheet>")))
write("sheet_3.xlsx", package([head, b"<row><c><v>1</v></c></row" * 1000]))
write("sheet_4.xlsx", random.Random(7).randbytes(256 << 10))
