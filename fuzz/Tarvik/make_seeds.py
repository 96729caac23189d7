#!/usr/bin/env python3
"""Writes the seed corpora of the video-server SDK's fuzz targets: one file
per shape of input that reaches a path worth starting from."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def head(command, payload=b"", p1=0, p2=0, p3=0, result=0, magic=0x4567, length=None):
    n = len(payload) if length is None else length
    return struct.pack("<7i", magic, command, p1, p2, p3, result, n) + payload


def media(piece, count, kind, payload):
    front = bytes([0, 0, 0, kind]) + bytes(8)
    return struct.pack("<4I", 0x4567, 1, piece, count) + front + struct.pack("<i", len(payload)) + payload


def channel(kind, owner, streaming, step, room, stream):
    return bytes([kind, owner, streaming, step]) + struct.pack("<H", room) + stream


def write(folder, name, data):
    path = os.path.join(HERE, "corpus", folder)
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


events = head(8, bytes(range(23))) + head(21, bytes(300)) + head(108, bytes(300)) + head(2, p3=100)
write("channel_receive", "logon_events", channel(2, 1, 0, 7, 0, events))
write("channel_receive", "open_reply", channel(2, 0, 0, 1, 1024, head(0, bytes(284), 1, 2, 3)))
blocks = head(1000, bytes(512)) + head(1000, bytes(512), p3=1) + head(1000, bytes(100), p3=2)
write("channel_receive", "param_blocks", channel(2, 1, 0, 100, 2048, blocks))
pieces = head(1042, bytes(1024), 0, 1524) + head(1042, bytes(500), 1024, 1524)
write("channel_receive", "param_pieces", channel(2, 1, 0, 255, 1600, pieces))
write("channel_receive", "oversize", channel(2, 1, 0, 28, 0, head(8, length=2000000)))
write("channel_receive", "video_open_then_media",
      channel(3, 2, 0, 64, 16, head(0) + media(0, 2, 14, bytes(1024)) + media(1, 2, 14, bytes(10))))
write("channel_receive", "picture_stream", channel(6, 3, 1, 200, 0, media(0, 1, 0, bytes(600))))
write("channel_receive", "raw_talk", channel(4, 4, 0, 120, 0, bytes(range(120)) * 2))
write("channel_receive", "record_data", channel(8, 6, 0, 33, 64, head(55, bytes(64)) + head(56, bytes(64)) + head(58)))
write("channel_receive", "record_search", channel(7, 7, 0, 99, 512, head(31, bytes(100)) + head(59, bytes(24))))
write("channel_receive", "closing_and_bad_magic", channel(2, 1, 0, 28, 0, head(57) + head(8, magic=0x4568)))


def event(selector, p1, p3, body):
    assert len(body) % 64 == 0 and len(body) // 64 < 256
    return bytes([selector]) + struct.pack("<ii", p1, p3) + bytes([len(body) // 64]) + body


write("logon_events", "ring_of_commands", b"".join(event(s, 0, 0, bytes(range(64)) * 2) for s in range(15)))
cmd20 = event(2, 3, 0, bytes(1024)) + event(2, 3, 1, bytes(1024)) + event(2, 3, 2, bytes(128))
write("logon_events", "cmd20_pieces", cmd20)
write("logon_events", "cmd20_far_piece", event(2, 2000, 1999, bytes(1024)))
write("logon_events", "plate_long", event(11, 0, 0, bytes(320)))
write("logon_events", "update_state", event(0, 0, 100, b"") + event(0, 0, -1, b""))


def centre(conn, command, ident=0, result=0, refuse=False, body=b""):
    selectors = {14: 0, 15: 3, 16: 4, 17: 5, 18: 6, 200: 7, 201: 8, 8: 9, 0: 10, 32: 11, 55: 12, "drop": 20}
    assert len(body) % 4 == 0
    return bytes([conn, selectors[command], ident, result, 1 if refuse else 0, len(body) // 4]) + body


registration = bytes(12) + b"admin".ljust(17, b"\0") + b"admin".ljust(17, b"\0") + b"device".ljust(66, b"\0")
registration += bytes(284) + bytes(152)
services = (centre(0, 14, body=registration) + centre(1, 15) + centre(2, 17) + centre(3, 18) +
            centre(1, 8, body=bytes(24)) + centre(0, "drop"))
write("centre_connections", "register_serve_drop", services)
write("centre_connections", "same_identifier_twice", centre(0, 14, body=registration) + centre(1, 14, body=registration))
write("centre_connections", "refused_user_check", centre(0, 14, refuse=True, body=registration))
write("centre_connections", "short_registration", centre(0, 14, body=registration[:544]))
write("centre_connections", "record_services",
      centre(0, 14, body=registration) + centre(1, 200) + centre(1, 32, body=bytes(432)) + centre(2, 201) +
      centre(2, 55, body=bytes(40)) + centre(1, "drop") + centre(0, "drop"))
write("centre_connections", "refused_answers",
      centre(0, 14, body=registration) + centre(1, 15, result=3) + centre(2, 201, result=1) + centre(3, 15, ident=1))
