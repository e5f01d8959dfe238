// Frame extraction works in place in the channel's fixed receive buffer: a
// frame being cut out always starts at rxBuffer[0], and everything after it is
// shifted down once the frame is handled. Every index is bounded by rxCount,
// and every pass either consumes at least one frame or stops, so no input can
// make reception leave the buffer or spin.
#include "link/frame_extraction.h"

#include <cstring>

#include "link/link.h"

namespace {

constexpr int kShortestHandled = 6;  // shorter frames are dropped silently
constexpr int kShortestDispatched = kHeaderLength + 1;

// Drops the first n bytes of the buffer (all of it if fewer are held).
void Consume(ChannelState* ch, int n) {
  if (n <= 0) return;
  RestartFrameScan(ch);
  const int held = ch->link.rxCount;
  if (n >= held) {
    ch->link.rxCount = 0;
    return;
  }
  std::memmove(ch->link.rxBuffer, ch->link.rxBuffer + n, static_cast<size_t>(held - n));
  ch->link.rxCount = static_cast<uint16_t>(held - n);
}

void CountSkipped(ChannelState* ch, int n) {
  if (n > 0) CountLink(ch->link.linkCounters.resynchronisations);
}

// Drops everything before the first start marker; false when there is none,
// in which case the buffer is emptied but for a last 0x10: that may be the
// first half of a start marker whose second half is still on the line, after
// bytes of noise that came in the same read.
bool Resynchronise(ChannelState* ch) {
  uint8_t* b = ch->link.rxBuffer;
  const int held = ch->link.rxCount;
  for (int i = 0; i + 1 < held; ++i) {
    if (b[i] == kDle && b[i + 1] == kStartCode) {
      CountSkipped(ch, i);
      Consume(ch, i);
      return true;
    }
  }
  RestartFrameScan(ch);
  if (held > 0 && b[held - 1] == kDle) {
    CountSkipped(ch, held - 1);
    b[0] = kDle;
    ch->link.rxCount = 1;
  } else {
    CountSkipped(ch, held);
    ch->link.rxCount = 0;
  }
  return false;
}

void HandleFrame(ChannelState* ch, int rawLength, PacketSink sink) {
  const int length = UndoubleFrame(ch, rawLength);
  if (length >= kShortestHandled) {
    AddToStat(ch, kStatPacketsReceived, 1);
    const uint8_t* f = ch->link.rxBuffer;
    uint8_t sum = 0;
    for (int i = 2; i <= length - 3; ++i) sum ^= f[i];
    if (sum != 0) CountLink(ch->link.linkCounters.badChecksums);
    if (sum == 0 && f[2] != kPacketAck) {
      SendAcknowledge(ch, f[3]);
      if (length >= kShortestDispatched) {
        ReceivedPacket packet;
        ParsePacket(f, length, &packet);
        sink(ch, packet);
      }
    }
  } else {
    CountLink(ch->link.linkCounters.shortFrames);
  }
  Consume(ch, length);
}

enum class Cut { kFrame, kIncomplete };

// One pass over a buffer that begins with a start marker: a frame (complete or
// damaged) consumed, or the frame not complete yet. A frame that is not
// complete is searched again from where this search stopped, not from its
// start: a frame arriving in many pieces is searched once.
Cut CutOneFrame(ChannelState* ch, PacketSink sink) {
  const uint8_t* b = ch->link.rxBuffer;
  const int held = ch->link.rxCount;
  // Odd parity after a 0x10 means that 0x10 is still unpaired: the start
  // marker's own 0x10 leaves it odd, each doubled data 0x10 flips it twice,
  // and the end marker's 0x10 brings it back to even.
  int i = ch->link.rxScanned;
  bool odd = ch->link.rxScanOdd != 0;
  if (i >= held) {
    i = 0;
    odd = false;
  }
  for (; i + 1 < held; ++i) {
    if (b[i] != kDle) continue;
    odd = !odd;
    if (b[i + 1] != kEndCode) continue;
    if (odd && i != 0 && b[i - 1] != kDle) {
      CountLink(ch->link.linkCounters.badFraming);
      Consume(ch, i + 2);  // a frame with an unpaired 0x10 in it
      return Cut::kFrame;
    }
    if (!odd) {
      HandleFrame(ch, i + 2, sink);
      return Cut::kFrame;
    }
  }
  ch->link.rxScanned = static_cast<uint16_t>(i);
  ch->link.rxScanOdd = odd ? 1 : 0;
  return Cut::kIncomplete;
}

}  // namespace

void RestartFrameScan(ChannelState* ch) {
  ch->link.rxScanned = 0;
  ch->link.rxScanOdd = 0;
}

int UndoubleFrame(ChannelState* ch, int rawLength) {
  RestartFrameScan(ch);
  uint8_t* b = ch->link.rxBuffer;
  const int held = ch->link.rxCount;
  if (rawLength > held) rawLength = held;
  int read = 0;
  int write = 0;
  while (read < rawLength) {
    const uint8_t value = b[read];
    b[write++] = value;
    read += (value == kDle && read + 1 < rawLength && b[read + 1] == kDle) ? 2 : 1;
  }
  if (write < rawLength) {
    std::memmove(b + write, b + rawLength, static_cast<size_t>(held - rawLength));
    ch->link.rxCount = static_cast<uint16_t>(held - (rawLength - write));
  }
  return write;
}

void ExtractFrames(ChannelState* ch, PacketSink sink) {
  while (ch->link.rxCount >= 2) {
    if (!Resynchronise(ch)) return;
    if (CutOneFrame(ch, sink) == Cut::kIncomplete) return;
  }
}
