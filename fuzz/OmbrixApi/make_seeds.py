#!/usr/bin/env python3
"""Writes the seed corpora of the gate SDK's fuzz targets: well-formed
sessions and replies for the fuzzer to mutate. Run from this folder."""
import os
import struct

START, END, REQ = 0x12345678, 0x87654321, 0x86423579


def comm(cmd, payload=b"", result=1, param1=0, length=None, end=END):
    n = len(payload) if length is None else length
    return struct.pack("<IiHHiiiiI", START, n, cmd, result, 0, param1, 0, 0, end) + payload


def person(name, picture):
    rec = bytearray(512)
    rec[8:8 + len(name)] = name
    struct.pack_into("<I", rec, 328, len(picture))
    return bytes(rec) + picture


def event(a1, a2):
    rec = bytearray(576)
    rec[36:40] = b"Door"
    struct.pack_into("<II", rec, 540, len(a1), len(a2))
    return bytes(rec) + a1 + a2


def logon():
    rec = bytearray(260)
    rec[0:6] = b"GATE-1"
    rec[128:131] = b"1.0"
    return comm(2, bytes(rec), result=0)


def report(data):
    rec = bytearray(512)
    struct.pack_into("<I", rec, 116, len(data))
    return bytes(rec) + data


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def session_seeds():
    d = "corpus/session_receive"
    # [kept search type][registered outputs] then the gate's bytes
    write(d, "logon_heartbeat", bytes([0, 1]) + logon() + comm(1, result=0))
    write(d, "event_pushes", bytes([0, 0]) + logon()
          + comm(3, struct.pack("<I", 0) + event(b"ab", b"cde"))
          + comm(3, struct.pack("<I", 1) + bytes(64) + b"xyz")
          + comm(3, struct.pack("<I", 9)))
    write(d, "search_persons", bytes([0, 1]) + comm(48, bytes(32))
          + comm(49, person(b"Ann", b"\xff" * 100) + person(b"Bob", b"")))
    write(d, "search_events", bytes([2, 1]) + comm(49, event(b"1", b"22") + event(b"", b"")))
    write(d, "search_whole", bytes([19, 1]) + comm(49, bytes(300)))
    write(d, "search_record64", bytes([1, 0]) + comm(49, bytes(16) + struct.pack("<I", 4) + bytes(44) + b"abcd"))
    write(d, "group_ten", bytes([0, 1]) + comm(82, bytes(800)) + comm(149, b"groups"))
    write(d, "replies_with_data", bytes([0, 13]) + comm(5, b"cfg" * 10) + comm(22, b"name".ljust(64, b"\0"))
          + comm(7, b"ipc") + comm(80, b"eipc") + comm(13, b"\xff\xd8jpeg") + comm(87, b"cmp")
          + comm(128, bytes(10244)) + comm(89, b"adult\0") + comm(150, bytes(1024) + b"pic")
          + comm(45, result=1) + comm(37, param1=12))
    write(d, "test_report", bytes([0, 0]) + comm(151, report(b"data" * 4)))
    write(d, "large_payload", bytes([0, 1]) + comm(5, bytes(66561)))
    write(d, "negative_length", bytes([0, 0]) + comm(5, length=-5) + comm(45))
    write(d, "bad_end_mark", bytes([0, 0]) + comm(45, end=0x11111111) + b"\0" * 40)
    write(d, "cut_payload", bytes([0, 0]) + comm(5, b"abc", length=100))


def reply(cmd, payload=b"", inner=None, length=None, mark=REQ):
    if inner is None:
        n = len(payload) if length is None else length
        return struct.pack("<III", mark, cmd, n) + bytes(32) + payload
    return struct.pack("<III", mark, cmd, 0) + bytes(32) + inner + payload


def logon_reply_seeds():
    d = "corpus/logon_reply"
    # [kept search type] then the gate's reply
    write(d, "config", b"\0" + reply(5, b"config-block"))
    write(d, "config_text", b"\0" + reply(22, b"Lobby".ljust(64, b"\0")))
    write(d, "device_type", b"\0" + reply(10, b"\xfe"))
    p = person(b"Eve", b"\x01" * 50)
    write(d, "user_info", b"\0" + reply(43, p, inner=comm(43, length=len(p))[:32]))
    write(d, "user_info_missing", b"\0" + reply(44, inner=comm(44, result=2)[:32]))
    rs = person(b"A", b"xx") + person(b"B", b"")
    write(d, "search_results", b"\0" + reply(49, rs, inner=comm(49, length=len(rs))[:32]))
    ev = event(b"a", b"b")
    write(d, "search_events", b"\x07" + reply(49, ev, inner=comm(49, length=len(ev))[:32]))
    write(d, "summary", b"\0" + reply(48, bytes(32), inner=comm(48, length=32)[:32]))
    write(d, "count", b"\0" + reply(37, inner=comm(37, param1=9)[:32]))
    write(d, "features", b"\0" + reply(12, bytes(512), inner=comm(12, length=512)[:32]))
    write(d, "wrong_mark", b"\0" + reply(5, b"x", mark=0x11223344))
    write(d, "short_payload", b"\0" + reply(5, b"abc", length=10))
    write(d, "short_header", b"\0" + reply(5)[:20])


if __name__ == "__main__":
    session_seeds()
    logon_reply_seeds()
