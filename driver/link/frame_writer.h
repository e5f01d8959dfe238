// Lays out one outgoing frame: start marker, DLE-doubled body with its XOR
// checksum, end marker. Used by both senders so that the doubling rule lives in
// one place. The writer never stores past its capacity; a frame that does not
// fit is marked and must not be written.
#pragma once

#include <cstdint>

struct FrameWriter {
  uint8_t* bytes;
  int capacity;
  int length;
  uint8_t checksum;
  bool overflow;
};

// Starts a frame in bytes[0..capacity): writes 0x10 0x1F.
void FrameBegin(FrameWriter* w, uint8_t* bytes, int capacity);
// Appends one body byte: counted in the checksum once, sent twice when 0x10.
void FramePut(FrameWriter* w, uint8_t value);
// Appends the checksum (doubled when 0x10) and 0x10 0x17. Returns false when
// the frame did not fit.
bool FrameEnd(FrameWriter* w);
