// Arbitrary request blocks entering Driver on an open channel: command codes,
// channel and unit numbers, point bytes, flags, value types, bit counts,
// data lengths and data areas. Each block and each data area is an
// allocation of its own, the data area exactly dataLength bytes long, so
// that AddressSanitizer catches the first byte read or written beyond what
// the host handed over. A block completed twice stops the run.
//
// Input: up to 8 records of 16 bytes (missing bytes count as 0):
//   command, flags, channel (2), unit (2), value type, bit count (2),
//   sub-index, index, point flags, group, data length (2), wait;
// then the data bytes of every record in turn. Flags: bit 0 the channel
// number as given (else the open channel's), bit 1 the data length as given
// (else modulo 257), bit 2 no data area, bit 3 the InitUnit address text
// from the data bytes (else "3:5"), bit 4 host time passes (the wait byte
// times 10 ms) after the record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_bus.h"
#include "input_reader.h"

namespace {

using fuzz::Reader;

struct Block {
  std::unique_ptr<DCB> dcb = std::make_unique<DCB>();
  std::unique_ptr<uint8_t[]> data;
  std::unique_ptr<char[]> text;
  int completions = 0;
};

std::vector<Block>* live = nullptr;

void Completed(DCB* dcb) {
  for (Block& b : *live) {
    if (b.dcb.get() != dcb) continue;
    if (++b.completions > 1) {
      std::fprintf(stderr, "request block with command %d completed twice\n", dcb->commandCode);
      std::abort();
    }
    return;
  }
  std::fprintf(stderr, "completion of a block the host does not know\n");
  std::abort();
}

// Commands whose data area or completion field hold host pointers (the
// service callback, the channel block, the debug function) or that close the
// port library under the open channel: they are not the bus's or the
// request's bytes, and are sent as command 19 instead.
int8_t FuzzedCommand(uint8_t code) {
  const int8_t c = static_cast<int8_t>(code);
  if (c == kCmdHandOver || c == kCmdOpenChannel || c == kCmdDebugOutput ||
      c == kCmdReleasePortLibrary) {
    return kCmdNothing;
  }
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Fixture& fixture = fuzz::Fixture::Get();
  Reader in(data, size);
  struct Fields {
    uint8_t flags, wait;
  };
  std::vector<Block> blocks(8);
  std::vector<Fields> fields;
  live = &blocks;
  size_t count = 0;
  for (; count < blocks.size() && in.more(); ++count) {
    DCB& d = *blocks[count].dcb;
    d.commandCode = FuzzedCommand(in.next());
    const uint8_t flags = in.next();
    const int16_t channel = static_cast<int16_t>(in.word());
    d.channel = (flags & 1) != 0 ? channel : fixture.slot();
    d.unit = static_cast<int16_t>(in.word());
    d.valueType = in.next();
    d.bitCount = static_cast<int16_t>(in.word());
    d.subIndex = in.next();
    d.index = in.next();
    d.pointFlags = in.next();
    d.group = in.next();
    const uint16_t length = in.word();
    d.dataLength = (flags & 2) != 0 ? length : static_cast<uint16_t>(length % 257);
    d.onComplete = &Completed;
    fields.push_back({flags, in.next()});
  }
  for (size_t i = 0; i < count; ++i) {
    Block& b = blocks[i];
    DCB& d = *b.dcb;
    if ((fields[i].flags & 4) != 0) continue;
    b.data.reset(new uint8_t[d.dataLength == 0 ? 1 : d.dataLength]);
    in.fill(b.data.get(), d.dataLength);
    d.data = d.dataLength == 0 ? nullptr : b.data.get();
    if (d.commandCode == kCmdInitUnit && d.dataLength >= sizeof(UnitParameters)) {
      std::string address = "3:5";
      if ((fields[i].flags & 8) != 0) {
        address.clear();
        while (in.more() && address.size() < 64) {
          const char c = static_cast<char>(in.next());
          if (c == 0) break;
          address += c;
        }
      }
      b.text.reset(new char[address.size() + 1]);
      std::memcpy(b.text.get(), address.c_str(), address.size() + 1);
      const char* text = b.text.get();
      std::memcpy(d.data + offsetof(UnitParameters, addressText), &text, sizeof text);
    }
  }
  for (size_t i = 0; i < count; ++i) {
    fixture.driver().Call(blocks[i].dcb.get());
    if ((fields[i].flags & 16) != 0) hostcomm::Advance(10u * fields[i].wait);
  }
  hostcomm::Advance(1000);
  fuzz::Poll();
  fixture.Restore();
  live = nullptr;
  return 0;
}
