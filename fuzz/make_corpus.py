#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into corpus/<target>/.

The seeds are good traffic: whole frames as a controller sends them, so that
fuzzing starts from inputs that already pass the link checks.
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
