#!/usr/bin/env python3
"""Writes the seed corpora of the record-search batch decoders and the raw-data
record parser: whole batches, batches cut inside a record, and records cut
across blocks."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def packed(y, mo, d, h, mi, s):
    return (y - 2000) << 26 | mo << 22 | d << 17 | h << 12 | mi << 6 | s


def time_record(last, index):
    start = packed(2017, 6, 15, 8, 30, 5)
    flags = 0x10000 if last else 0
    return struct.pack("<5I", start, flags, 1000, start + 2, index)


def file_record(name):
    return name.encode().ljust(432, b"\0")


write("rec_nvs_batch", "batch", bytes(range(40)))
write("rec_file_batch", "record", file_record("ch00_20170615083005.264"))
write("rec_file_batch", "entries", file_record("ch00_0615_xxxxxxxxxxxx.264")
      + b"08_30_05_0001xxx" + b"no entry here...")
write("rec_file_batch", "hash_entries", file_record("#abc.264~") + b"08_30_05_0001xxx" * 3)
write("rec_file_batch", "unterminated", b"n" * 432 + b"08_30_05_0001xxx")
write("rec_file_batch", "cut_entry", file_record("a.264") + b"08_30_05")
write("rec_time_batch", "two_last", time_record(False, 0) + time_record(True, 1))
write("rec_time_batch", "cut", time_record(False, 0) + time_record(False, 1)[:7])
write("rec_day_batch", "end_third", struct.pack("<6I", 0, 1, 1, 2, 0x800000, 0) + bytes(8))
write("rec_day_batch", "cut", struct.pack("<3I", 0, 1, 2))


def record(kind, data, value=0):
    return bytes([0, 0, 1, kind]) + struct.pack("<II", len(data), value) + data


def blocks(stream, cuts):
    out, at = b"", 0
    for n in cuts + [len(stream)]:
        piece = stream[at:at + n]
        out += struct.pack("<H", len(piece)) + piece
        at += len(piece)
        if at >= len(stream):
            break
    return out


stream = record(14, bytes(range(200)), 1) + record(12, b"", 2) + record(13, bytes(50), 3)
write("raw_record", "whole", blocks(stream, []))
write("raw_record", "cut_anywhere", blocks(stream, [5, 1, 100, 7, 150]))
write("raw_record", "bad_start", blocks(bytes([0, 0, 1, 10]) + stream, []))
write("raw_record", "too_long", blocks(bytes([0, 0, 1, 14]) + struct.pack("<II", 0xffffffff, 0) + bytes(100)
                                      + stream, [112]))
write("raw_record", "bad_after_good", blocks(stream + bytes([0, 0, 1, 15, 1]) + stream, [len(stream) + 5]))
