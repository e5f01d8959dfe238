// A fixed-point write on the bus: the number, given as a single-precision
// value or as a value text, goes out as the step nearest to it, and reads
// back as the number written.
#include <cstring>
#include <string>

#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

// The first parameter of index 12: 5 bytes, data type 3, its value field
// fixed point (attribute byte 0) and holding 0.
Bytes FixedRecord() { return {0x00, 0x00, 0x00, 0xAA, 0xBB}; }

Bytes FloatBytes(float v) {
  Bytes b(4);
  memcpy(b.data(), &v, sizeof v);
  return b;
}

class FixedPointWrite : public ScriptedBus {
 protected:
  void SetUp() override {
    ScriptedBus::SetUp();
    OpenWithUnit();
    // Periodic, so that the rotation reads it only when it is due.
    read_ = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
    ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
    Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, FixedRecord()));
  }

  // Writes the value bytes with the value type and expects the record sent
  // (empty: the write is refused with 36 and nothing goes out); a sent record
  // is acknowledged and read back, the unit answering with readBack, or with
  // what it was sent when that is empty.
  void WriteExpecting(uint8_t valueType, const Bytes& value, const Bytes& sent,
                      const Bytes& readBack = {}) {
    auto write = channel_->Write(unit_, 12, 0, 0, valueType, value,
                                 static_cast<int16_t>(value.size() * 8 - 1), kFlagPeriodic);
    if (sent.empty()) {
      Advance(2000);
      EXPECT_EQ(Hex(Written()), "");
      EXPECT_EQ(write->completions, 1);
      EXPECT_EQ(Result(*write), 36);
      return;
    }
    ExpectRequest(0, 0x8B, kUnit, 12, 0, 0, sent);
    Answer(Reply(0, kUnit, 0, 0x8B, 12, 0, 0));
    EXPECT_EQ(write->completions, 1);
    EXPECT_EQ(Result(*write), 0);
    ExpectRequest(1, 0x6B, kUnit, 12, 0, 0);
    Answer(Reply(0, kUnit, 1, 0x6B, 12, 0, 0, readBack.empty() ? sent : readBack));
  }

  // The cached value as the value text the driver delivers.
  std::string ReadText() {
    auto text = channel_->Read(unit_, 12, 0, 0, kValueText, kFlagPeriodic, 10);
    Advance(1000);
    EXPECT_EQ(text->completions, 1);
    return std::string(reinterpret_cast<const char*>(text->data.data()));
  }

  // The cached value as the single-precision number the driver delivers.
  float ReadNumber() {
    auto number = channel_->Read(unit_, 12, 0, 0, kValue32, kFlagPeriodic);
    Advance(1000);
    EXPECT_EQ(number->completions, 1);
    float v = 0;
    memcpy(&v, number->data.data(), sizeof v);
    return v;
  }

  std::unique_ptr<hostcomm::Request> read_;
};

struct Case {
  const char* text;     // the value, as a value text and (parsed) as a number
  const char* sent;     // the record the write sends; empty: refused
  const char* readsAs;  // the value text it reads back as
};

// The fraction step is 3.13 hundredths: step 16 of 21 is 21.50 (raw 688),
// step 15 21.47 (raw 687).
const Case kCases[] = {
    {"21.5", "00 B0 02 AA BB", "21.50"},
    {"23.75", "00 F8 02 AA BB", "23.75"},
    {"12.5", "00 90 01 AA BB", "12.50"},
    {"1", "00 20 00 AA BB", "1.00"},
    {"0", "00 00 00 AA BB", "0.00"},
    {"-1.5", "00 D0 FF AA BB", "-1.50"},
    {"-23.75", "00 08 FD AA BB", "-23.75"},
    {"-0.03", "00 FF FF AA BB", "-0.03"},
    // Either side of halfway between two steps (1.565 hundredths).
    {"0.0156", "00 00 00 AA BB", "0.00"},
    {"0.0157", "00 01 00 AA BB", "0.03"},
    {"-0.0156", "00 00 00 AA BB", "0.00"},
    {"-0.0157", "00 FF FF AA BB", "-0.03"},
    // Nearer the next whole number than the last step below it.
    {"21.99", "00 C0 02 AA BB", "22.00"},
    {"-21.99", "00 40 FD AA BB", "-22.00"},
    // The largest and the smallest the field holds, and what lies between
    // them and the field's ends.
    {"1023.97", "00 FF 7F AA BB", "1023.97"},
    {"1023.99", "00 FF 7F AA BB", "1023.97"},
    {"-1023.97", "00 01 80 AA BB", "-1023.97"},
    {"-1023.99", "00 00 80 AA BB", "-1024.00"},
    {"-1024", "00 00 80 AA BB", "-1024.00"},
    // Beyond the field: refused, nothing sent.
    {"1024", "", ""},
    {"-1024.01", "", ""},
    {"1500", "", ""},
};

TEST_F(FixedPointWrite, TheNearestStepGoesOutAndReadsBackAsTheNumberWritten) {
  for (const Case& c : kCases) {
    const Bytes sent = FromHex(c.sent);
    {
      SCOPED_TRACE(std::string("number ") + c.text);
      WriteExpecting(kValue32, FloatBytes(std::stof(c.text)), sent);
      if (!sent.empty()) {
        EXPECT_EQ(ReadText(), c.readsAs);
      }
    }
    {
      SCOPED_TRACE(std::string("text ") + c.text);
      const std::string text = c.text;
      WriteExpecting(kValueText, Bytes(text.begin(), text.end()), sent);
      if (!sent.empty()) {
        EXPECT_EQ(ReadText(), c.readsAs);
      }
    }
  }
}

TEST_F(FixedPointWrite, EveryStepWrittenAsTheNumberItReadsAsGoesOutUnchanged) {
  // The steps of one whole number and of a negative one, and the field's
  // ends: the number the driver delivers for a record, written back, sends
  // that same record.
  std::vector<int> raws = {-32768, -32767, 32766, 32767};
  for (int step = 0; step < 32; ++step) {
    raws.push_back(21 * 32 + step);
    raws.push_back(-22 * 32 + step);
  }
  Bytes record = FixedRecord();
  float number = 0;
  for (int raw : raws) {
    SCOPED_TRACE(raw);
    Bytes next = FixedRecord();
    next[1] = static_cast<uint8_t>(raw & 0xFF);
    next[2] = static_cast<uint8_t>((raw >> 8) & 0xFF);
    // The number read for the last record goes out as that record; the unit
    // then answers the read-back with the next one.
    WriteExpecting(kValue32, FloatBytes(number), record, next);
    record = next;
    number = ReadNumber();
  }
  WriteExpecting(kValue32, FloatBytes(number), record);
}

}  // namespace
}  // namespace bus
