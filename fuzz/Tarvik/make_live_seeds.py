#!/usr/bin/env python3
"""Writes the seed corpora of the live media targets: short streams of well-formed media packets (key
frames, other frames, audio, a lost piece, a duplicate) that the fuzzer
mutates from. Run from this folder; the output is committed."""
import os
import struct


def packet(frame, index, count, ptype, payload):
    head = struct.pack("<IiiiBBBBBBBBBBBBi", 0x4567, frame, index, count,
                       0, 0, 0, ptype, 0, 0, 0, 0, 0, 0, 0, 0, len(payload))
    return head + payload


def frame_packets(frame, ptype, size):
    body = bytes((frame * 7 + i) & 0xFF for i in range(size))
    count = (size + 1023) // 1024
    return [packet(frame, i, count, ptype, body[i * 1024:(i + 1) * 1024]) for i in range(count)]


def stream(packets, clock=None):
    out = b""
    for p in packets:
        if clock is not None:
            p = struct.pack("<H", clock) + p
        out += struct.pack("<H", len(p)) + p
    return out


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


clean = frame_packets(1, 14, 2500) + frame_packets(2, 12, 1500) + [packet(1, 0, 1, 13, b"\x55" * 160)]
lossy = frame_packets(1, 14, 3000)[:2] + frame_packets(2, 12, 2048) + frame_packets(3, 14, 1100)
dup = frame_packets(1, 14, 2048) + frame_packets(1, 14, 2048)[:1] + frame_packets(2, 12, 500)
for folder, clock in (("corpus/media_packet", None), ("corpus/udp_reorder", 30)):
    write(folder, "clean", stream(clean, clock))
    write(folder, "lossy", stream(lossy, clock))
    write(folder, "duplicate", stream(dup, clock))
write("corpus/udp_reorder", "stall", stream(lossy, 900))
