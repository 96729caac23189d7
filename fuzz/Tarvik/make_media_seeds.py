#!/usr/bin/env python3
"""Writes the seed corpora of the picture and talk fuzz targets. The first
byte of every seed is the delivery size (0 = all at once)."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def head(command, payload=b"", magic=0x4567, length=None):
    n = len(payload) if length is None else length
    return struct.pack("<7i", magic, command, 0, 0, 0, 0, n) + payload


def piece(frame, index, count, payload, claimed=None):
    n = len(payload) if claimed is None else claimed
    return struct.pack("<4i", 0x4567, frame, index, count) + bytes(12) + struct.pack("<i", n) + payload


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


full = bytes(range(256)) * 4
write("picture_pieces", "whole_picture", b"\0" + piece(1, 0, 3, full) + piece(1, 1, 3, full) + piece(1, 2, 3, full[:77]))
write("picture_pieces", "hole_then_new", b"\x07" + piece(4, 0, 3, full) + piece(5, 0, 1, full[:9]) + piece(4, 2, 3, full[:5]))
write("picture_pieces", "first_piece_late", b"\x20" + piece(9, 2, 3, full[:3]) + piece(9, 0, 1, full[:3]))
write("picture_pieces", "end_of_buffer", b"\0" + piece(2, 0, 4096, full) + piece(2, 4095, 4096, full) + piece(2, 4096, 4097, full[:1]))
write("picture_pieces", "negative_index", b"\0" + piece(3, 0, 2, full[:4]) + piece(3, -1, 0, full[:4]))
write("picture_pieces", "oversized_claim", b"\0" + piece(3, 0, 2, full[:4], claimed=0x7FFFFFF0))

audio = bytes(range(160))
write("talk_receive", "audio", b"\0" + head(3, audio) + head(3, audio[:1]))
write("talk_receive", "one_byte_steps", b"\x01" + head(3, audio))
write("talk_receive", "bare_block", b"\0" + bytes([0x12]) + bytes(119) + head(3, audio[:10]))
write("talk_receive", "long_length_lead", b"\x05" + head(3, bytes(92), length=5000))
write("talk_receive", "other_commands", b"\0" + head(1) + head(57))
write("talk_receive", "short", b"\0" + bytes(5))
