#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/.

The seeds are good inputs of each kind: whole frames as a controller sends
them, tables, configuration files, request blocks, programs and scripts as
the host and the field staff make them, so that fuzzing starts from inputs
that already pass the first checks. A campaign (scripts/fuzz.sh --campaign)
merges what it finds on top of these.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def frame(body):
    out, total = [0x10, 0x1F], 0
    for b in body:
        total ^= b
        out += [b, 0x10] if b == 0x10 else [b]
    out += [total, 0x10] if total == 0x10 else [total]
    return out + [0x10, 0x17]


def reply(seq, data, command=0x6B, index=0x0C, sub=2):
    # from 3:5 to 0:10
    body = [2, seq, len(data) + 13, 0x41, 0, 0x0A, 0x00, 0x85, 0x01, 0, 1,
            command, 0x80, index, 0, sub] + list(data)
    return frame(body)


def record(flags, data, header=(0,) * 11, wait=None):
    out = [flags] + ([wait] if wait is not None else []) + list(header)
    return out + [len(data)] + list(data)


def write(target, name, data):
    path = os.path.join(HERE, "corpus", target, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(data))


# Reception: byte 0 = chunking, then chunk sizes, then the bytes.
write("reception", "one_frame", [0x00, 0xFF] + reply(0x21, [1, 2]))
write("reception", "two_frames", [0x00, 0xFF] + reply(0x21, [1, 2]) + reply(0x22, [3, 4]))
write("reception", "split_frame", [0x01, 4, 9] + reply(0x23, [0x10, 0x17, 5]))
write("reception", "ack_and_checksum_0x10", [0x00, 0xFF]
      + frame([6, 0x16]) + reply(0x24, [0x20, 0x32]) + reply(0x25, []))
write("reception", "timed_noise_then_frame", [0x08, 0x07]
      + [0x00, 0x55, 0xAA, 0x10] + reply(0x26, [7, 8, 9]))
write("reception", "full_buffer", [0x10, 0xFF] + [0x10, 0x1F] + [0x41] * 4094
      + reply(0x27, [1]))

# Frames: records of flags, 11 header bytes, length, data.
write("frames", "answer", record(0x01, [0x00, 0x10, 0x20, 0x30, 0, 0, 0, 0]))
write("frames", "alarm_event", record(0x02, [1, 0x0C, 0, 2]))
write("frames", "answers_over_time", record(0x01, [5] * 8) + record(0x09, [6] * 16, wait=30)
      + record(0x09, [1, 2], wait=60))
write("frames", "two_packet_message", record(0x21, [1] * 20) + record(0x01, [2] * 20))
write("frames", "repetition", record(0x01, [3] * 8) + record(0x05, [3] * 8))


def dbf(rows, fields=(("UNIT_TYPE", 12), ("TEMPLATE", 20)), deleted=()):
    """A dBASE III table of character fields; rows are tuples of texts."""
    import struct
    record_size = 1 + sum(width for _, width in fields)
    header_size = 32 + 32 * len(fields) + 1
    out = bytearray(struct.pack("<BBBBIHH20x", 3, 126, 12, 18, len(rows), header_size,
                                record_size))
    for name, width in fields:
        out += name.encode().ljust(11, b"\0") + b"C" + b"\0" * 4 + bytes([width, 0]) + b"\0" * 14
    out += b"\r"
    for i, row in enumerate(rows):
        out += b"*" if i in deleted else b" "
        for (_, width), text in zip(fields, row):
            out += text.encode().ljust(width)[:width]
    return bytes(out + b"\x1a")


FIXTURE_ROWS = [("0x0C0013", "AB%u.%u"), ("0x0C0153", ""), ("0x0C0233", ""), ("0x0C0300", ""),
                ("0x0C0460", ""), ("0x0C0590", ""), ("0x200023", "TX%u.%u"), ("0x200113", ""),
                ("0x370070", ""), ("0x800013", ""), ("0x800150", "")]

# Database: korvane.dbf files.
write("database", "fixture_table", dbf(FIXTURE_ROWS))
write("database", "deleted_and_long_template", dbf(
    [("0x0C0013", "ABCDEFGHIJKLMNOPQRS%u"), ("0x0C0153", ""), ("0x0D0013", "XY%u.%u")],
    deleted=(1,)))
write("database", "unit_type_only", dbf([("0x0C0013",), ("0x0C0153",)],
                                        fields=(("UNIT_TYPE", 12),)))
write("database", "empty_table", dbf([]))

# Config: byte 0 (bit 0: the first line is the port name), then the file.
write("config", "all_settings", b"\0" + b"""[KORVANE]
TraceToLogFile=0
CacheLiveTime=10000
SleepAtShutDown=0
RefreshInterval=5
IdleSlowDown=1
MaxScanListElements=36
ForceOffLine=1:0-1:20,2:7
ScanListDeleteAtShutDown=1
TagDebugMode=1
ForceSingleRead=1
ShowAlarmEvents=1
DebugNewCaches=1
RereadAllEventBlockParameters=1
ExtraPort=20701
LocalPort=20702
DHCaddress=3:17
""")
write("config", "defaults", b"\0[KORVANE]\n")
write("config", "odd_values", b"\0[korvane]\nCacheLiveTime=-1\nMaxScanListElements=99\n"
      b"ForceOffLine=255:255-0:0,,x\nDHCaddress=300:1g\nIdleSlowDown=0\n")
write("config", "port_name", b"\x01loop:fuzz\n[KORVANE]\nForceOffLine=3:5\n")
write("config", "bad_port_name", b"\x01tcp:127.0.0.1:notaport\n[KORVANE]\n")


def request(command, flags=0, channel=0, unit=0, value_type=0, bits=0, sub=0, index=0,
            point_flags=0, group=0, length=0, wait=0):
    import struct
    return struct.pack("<BBhhBhBBBBHB", command, flags, channel, unit, value_type, bits, sub,
                       index, point_flags, group, length, wait)


# Requests: records of 16 bytes, then the data bytes in turn.
write("requests", "unit_read_write", request(3, length=18) + request(4, index=12, sub=1, length=4)
      + request(5, index=12, sub=1, bits=15, length=2, flags=16, wait=50) + b"\0" * 18 + b"\0" * 4
      + b"\x10\x00")
write("requests", "small_commands", request(9, index=12, sub=1, length=4)
      + request(13, index=12, sub=1, length=32) + request(14, length=176)
      + request(17, length=0) + request(16, length=4) + request(18, length=8))
write("requests", "bad_channel_and_unit", request(4, flags=1, channel=200, length=4)
      + request(4, unit=-1, length=4) + request(7) + request(11) + request(10))
write("requests", "init_unit_text", request(3, flags=8, length=18) + b"\0" * 18 + b"3:6g\0")


def op(code, a=0, b=0, c=0):
    return bytes([code, a, b, c])


# Sequence: programs of 4-byte operations.
write("sequence", "read_and_answer", op(0) + op(1, 0, 0, 1) + op(6, 20)
      + op(5, 0x80 | 3, 0) + b"\x04\x07\x00" + op(6, 60))
write("sequence", "write_cancel_flush", op(0) + op(2, 16, 0, 1) + op(3, 1) + op(4) + op(6, 100))
write("sequence", "close_reopen", op(0) + op(1, 0, 1, 0) + op(9) + op(0, 1) + op(7) + op(7))
write("sequence", "allocation_failure", op(10, 0) + op(0) + op(1) + op(10, 1) + op(2, 0, 0, 2)
      + op(6, 50) + op(8) + op(11))

# Simulator decoder: byte 0 the chunk size less one, then the line.
write("sim_decoder", "frames", [0xFF] + reply(0x21, [1, 2]) + frame([6, 0x16])
      + [0x55, 0x10, 0x1F, 0x10] + reply(0x22, [0x10, 0x17]))
write("sim_decoder", "split", [2] + reply(0x23, [0x10] * 5))

# Scripts.
write("script", "every_command", b"""open loop:x
unit 1:1
read 1:1 AB1.0 real s &
read 1:1 [12]01.2 text:8 bsr
read 1:1 12/0.2 int
write 1:1 AB1.1 real 21.75
write 1:1 TX1.0 text "Boiler \\"room\\""
write 1:1 AB1.2 digital 1 b
write 1:1 AB1.3 long -5
status 1:1
point 1:1 TX2.0
stats reset
stopunit 1:1
flush
wait 1000
sync
close
""")
write("script", "errors", b"read 1:1\nwrite 1:1 AB1.1 real\nread 1:1 ZZ1.1 real\n\"open\nwait x\n")

# Found by fuzzing: a scan list with a point the unit does not define fails
# as a whole; the liveness check must allow the cache live time to pass.
write("sequence", "scan_list_with_undefined_point", bytes.fromhex("0000000583000212000003010a01e20003808900010000912b00"))

# The clean bus's checks. An alarm event of 3:5 at the value check's third
# poll, in one receive run with the reply to the scan list waiting there:
# the reply stays answered, no request is resent.
write("sequence", "clean_bus_alarm_behind_reply", op(0) + op(1, 0, 0, 0x11) + op(1, 0, 0, 0x12)
      + op(1, 0x20, 0, 0x13) + op(1, 0, 4, 0x14) + op(12, 0x80, 2, 0))
# Periodic reads of the silent unit 3:7 ahead of reads of 3:5: with
# RefreshInterval=1 the 3:7 elements are wanted again before each round
# ends, and the reads of 3:5 must still get their turn.
write("sequence", "clean_bus_periodic_silent_unit_ahead", op(0, 2) + op(0)
      + op(1, 2, 0, 0x20) + op(1, 2, 0, 0x21) + op(1, 2, 0, 0x22)
      + op(1, 0x30, 0, 0x20) + op(1, 0x30, 0, 0x21) + op(1, 0x30, 0, 0x22) + op(1, 0x30, 0, 3))
