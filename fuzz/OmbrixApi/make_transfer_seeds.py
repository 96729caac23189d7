#!/usr/bin/env python3
"""Writes the seed corpora of the talk, list-transfer, part-file and playback
fuzz targets: well-formed streams and files, and the broken ones that end
them, for the fuzzer to mutate. Run from this folder."""
import os
import struct

REQ, START, END = 0x86423579, 0x12345678, 0x87654321
ENTRY_HEAD, ENTRY_BODY = 512, 65536


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# --- talk: [answer: 0 accept, 1 refuse, 2 no callback] then the gate's bytes
def head(cmd, payload=b"", magic=0x4567, length=None):
    n = len(payload) if length is None else length
    return struct.pack("<7i", magic, cmd, 0, 0, 0, 0, n) + payload


def opening(kind=2, magic=0x4567):
    r = bytearray(112)
    struct.pack_into("<ii", r, 0, magic, kind)
    for off, text in ((12, b"\x47\x44\x4c\x47"), (29, b"\x47\x44\x4c\x47"), (46, b"\x41\x32")):
        r[off:off + len(text)] = text
    return bytes(r)


def talk_seeds():
    d = "corpus/talk"
    write(d, "accepted_audio", b"\0" + opening() + head(3, b"pcm-frame" * 20) + head(3) + head(7, b"ignored"))
    write(d, "refused", b"\1" + opening() + head(3, b"never read"))
    write(d, "no_callback", b"\2" + opening() + opening())
    write(d, "wrong_type", b"\0" + opening(kind=1))
    write(d, "wrong_magic", b"\0" + opening(magic=0x1234))
    write(d, "zero_magic_frame", b"\0" + opening() + head(3, b"abc", magic=0))
    write(d, "negative_length", b"\0" + opening() + head(3, length=-4) + head(3, b"after"))
    write(d, "large_frame", b"\0" + opening() + head(3, bytes(70000)))
    write(d, "cut_frame", b"\0" + opening() + head(3, b"abc", length=100))


# --- list export: the gate's messages after its reply header
def entries(count):
    out = b""
    for i in range(count):
        h = bytearray(ENTRY_HEAD)
        b = bytearray(ENTRY_BODY)
        struct.pack_into("<I", h, 0, START)
        struct.pack_into("<I", h, ENTRY_HEAD - 4, END)
        struct.pack_into("<I", h, 4, i + 1)
        struct.pack_into("<I", b, 0, START)
        struct.pack_into("<I", b, ENTRY_BODY - 4, END)
        out += bytes(h) + bytes(b)
    return out


def message(kind, count=0, data=b"", announced=None, mark=REQ):
    n = len(data) if announced is None else announced
    a = struct.pack("<II", kind, 40 + n) + bytes(32)
    b = struct.pack("<III", 0, 0, count) + bytes(28)
    return struct.pack("<III", mark, 39, 80 + n) + bytes(32) + a + b + data


def list_export_seeds():
    d = "corpus/list_export"
    # Two payloads of two entries pass the three-entry part limit.
    write(d, "whole_list", message(1, 4) + message(2, 2, entries(2)) + message(2, 2, entries(2)) + message(3))
    write(d, "short_data", message(1, 2) + message(2, 2, entries(1), announced=2 * (ENTRY_HEAD + ENTRY_BODY)))
    write(d, "data_before_start", message(2, 1, entries(1)) + message(3))
    write(d, "wrong_mark", message(1, 1, mark=0x12345678))
    write(d, "unknown_type", message(1, 1) + message(9))
    write(d, "cut_block", message(1, 1)[:60])


# --- part file: index (512 bytes) then the first part
def index(parts, total, start=0x99887766, end=0x66778899):
    r = bytearray(512)
    struct.pack_into("<II", r, 0, start, parts)
    struct.pack_into("<I", r, 72, total)
    struct.pack_into("<I", r, 508, end)
    return bytes(r)


def part_file_seeds():
    d = "corpus/part_file"
    write(d, "three_entries", index(1, 3) + entries(3))
    write(d, "missing_second_part", index(2, 2) + entries(1))
    write(d, "bad_index_marks", index(1, 1, end=0) + entries(1))
    bad = bytearray(entries(1))
    struct.pack_into("<I", bad, ENTRY_HEAD, 0)
    write(d, "bad_body_mark", index(1, 1) + bytes(bad))
    write(d, "cut_entry", index(1, 1) + entries(1)[:-100])
    write(d, "empty_part", index(1, 0))
    write(d, "short_index", index(1, 1)[:100])


# --- playback: [mode] then the gate's stream
def frame(number, data):
    return struct.pack("<III", number, len(data), 0) + data


def playback_seeds():
    d = "corpus/playback"
    write(d, "mode0_frames", b"\0" + frame(1, b"\xff\xd8" + bytes(500)) + frame(2, b"") + frame(3, b"x" * 32))
    write(d, "mode0_oversize", b"\0" + struct.pack("<III", 1, 0x300000, 0) + bytes(64))
    write(d, "mode0_cut", b"\0" + frame(1, b"abc")[:10])
    end_piece = bytearray(32)
    struct.pack_into("<H", end_piece, 10, 32)
    write(d, "mode1_tail", b"\1" + bytes(range(256)) * 8)
    write(d, "mode1_end_piece", b"\1" + bytes(end_piece))
    write(d, "mode2", b"\2" + frame(1, b"abc"))


if __name__ == "__main__":
    talk_seeds()
    list_export_seeds()
    part_file_seeds()
    playback_seeds()
