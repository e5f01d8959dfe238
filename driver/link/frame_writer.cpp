#include "link/frame_writer.h"

#include "records/packet_header.h"

namespace {

void PutRaw(FrameWriter* w, uint8_t value) {
  if (w->length >= w->capacity) {
    w->overflow = true;
    return;
  }
  w->bytes[w->length++] = value;
}

void PutDoubled(FrameWriter* w, uint8_t value) {
  PutRaw(w, value);
  if (value == kDle) PutRaw(w, kDle);
}

}  // namespace

void FrameBegin(FrameWriter* w, uint8_t* bytes, int capacity) {
  w->bytes = bytes;
  w->capacity = capacity;
  w->length = 0;
  w->checksum = 0;
  w->overflow = false;
  PutRaw(w, kDle);
  PutRaw(w, kStartCode);
}

void FramePut(FrameWriter* w, uint8_t value) {
  w->checksum ^= value;
  PutDoubled(w, value);
}

bool FrameEnd(FrameWriter* w) {
  PutDoubled(w, w->checksum);
  PutRaw(w, kDle);
  PutRaw(w, kEndCode);
  return !w->overflow;
}
