#!/usr/bin/env python3
"""Writes the seed corpus of datagram_fuzz: one switch byte, then a datagram
(see datagram_fuzz.cpp). Run it from this folder to regenerate corpus/."""
import os
import struct

HOST = bytes([192, 0, 2, 1])
DEVICE = bytes([192, 0, 2, 2])
KEY = bytes([0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F])
V6 = bytes.fromhex("20010db8000000000000000000000002")


def head(command, length, result=0, magic=0x4567):
    return struct.pack("<7i", magic, command, 0, 0, 0, result, length)


def item(size):
    b = bytearray(max(size, 212))
    struct.pack_into("<I", b, 17, 0x1B1B1B1B)
    struct.pack_into("<I", b, 36, 12290)
    b[40:46] = b"Gate 7"
    b[108:114] = KEY
    for i in range(4):
        struct.pack_into("<I", b, 120 + 4 * i, 0x0A000001 + i)
    b[144:160] = V6
    struct.pack_into("<I", b, 160, 64)
    if size >= 448:
        struct.pack_into("<IIII", b, 432, 0xC0000202, 0x0B000001, 0x0B000002, 0x0B000004)
    return bytes(b[:size])


def routing(addr=HOST):
    return struct.pack("<I", 0x4567) + addr + bytes(12)


def datagram(command, payload, group, result=0, length=None, magic=0x4567):
    body = head(command, len(payload) if length is None else length, result, magic) + payload
    return (routing() if group else b"") + body


seeds = {
    "search_v4_reply": (0x04, datagram(5, item(144), False)),
    "search_v4_group_alternate": (0x06, datagram(5, item(448), True)),
    "search_v4_group_gate": (0x02, datagram(5, item(144), True)),
    "search_v6_reply": (0x05, datagram(5, item(212), False)),
    "search_v6_group": (0x07, datagram(5, item(212), True)),
    "config_v4_answer": (0x04, datagram(6, item(144), False, result=2)),
    "config_v6_answer": (0x05, datagram(6, item(212), False)),
    "channel_v4_answer": (0x0C, datagram(9, bytes(range(256)) + bytes(28), False)),
    "channel_v6_group_answer": (0x0F, datagram(9, bytes(284), True)),
    "short_header": (0x04, datagram(5, b"", False)[:27]),
    "lying_length": (0x04, datagram(5, item(100), False, length=144)),
    "wrong_mark": (0x04, datagram(5, item(144), False, magic=0x1234)),
}

os.makedirs("corpus", exist_ok=True)
for name, (switches, data) in seeds.items():
    with open(os.path.join("corpus", name), "wb") as f:
        f.write(bytes([switches]) + data)
