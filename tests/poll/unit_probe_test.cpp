// The scan's probe frames: the unit-block read the poller sends itself is
// the driver's, byte for byte, and only the unit's reply counts as an answer.
#include "session/unit_probe.h"

#include <gtest/gtest.h>

#include "korvane_hex/hex.h"

namespace poll {
namespace {

BusAddress Address(const std::string& text) {
  BusAddress a;
  EXPECT_TRUE(ParseBusAddress(text, &a)) << text;
  return a;
}

korvane_bus::Bytes FromHex(const std::string& hex) {
  korvane_bus::Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 3) {
    out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

TEST(UnitProbe, TheReadIsTheDriversUnitBlockRead) {
  const BusAddress own = Address("0:10");
  // As the driver sends it at its first InitUnit of 1:5 (reference trace).
  EXPECT_EQ(korvane_hex::Hex(UnitBlockRead(17, Address("1:5"), own)),
            "10 1F 02 11 0D 41 00 85 80 0A 00 00 01 72 80 FF FF FF 5C 10 17");
  // A g unit: variant 0xFD and index 1.
  EXPECT_EQ(korvane_hex::Hex(UnitBlockRead(24, Address("3:5g"), own)),
            "10 1F 02 18 0D FD 00 85 81 0A 00 00 01 72 80 01 FF FF 16 10 17");
}

TEST(UnitProbe, SequenceNumbersRunFrom17To255) {
  EXPECT_EQ(NextSequence(0), 17);
  EXPECT_EQ(NextSequence(17), 18);
  EXPECT_EQ(NextSequence(254), 255);
  EXPECT_EQ(NextSequence(255), 17);
}

TEST(UnitProbe, AddressesAreParsedWithTheirVariant) {
  struct {
    const char* text;
    bool good;
    int network;
    int node;
    bool g;
  } cases[] = {{"1:2", true, 1, 2, false},         {"1:2g", true, 1, 2, true},
               {"255:127G", true, 255, 127, true}, {"1:128", false, 0, 0, false},
               {"256:1", false, 0, 0, false},      {"1:", false, 0, 0, false},
               {":1", false, 0, 0, false},         {"1:2x", false, 0, 0, false}};
  for (const auto& c : cases) {
    BusAddress a;
    EXPECT_EQ(ParseBusAddress(c.text, &a), c.good) << c.text;
    if (!c.good) continue;
    EXPECT_EQ(a.network, c.network) << c.text;
    EXPECT_EQ(a.node, c.node) << c.text;
    EXPECT_EQ(a.g, c.g) << c.text;
  }
}

// The simulator's answer to the first read above: a link acknowledgement,
// then the reply of unit 1:5 (variant 0x41), in two pieces.
constexpr const char* kAck = "10 1F 06 17 11 10 17";
constexpr const char* kReply =
    "10 1F 02 11 24 41 00 0A 00 85 80 00 03 72 80 FF FF FF 4B 56 2D 31 30 30 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 53 00 00 00 25 10 17";

TEST(UnitProbe, OnlyTheUnitsReplyOfItsVariantAnswers) {
  const BusAddress own = Address("0:10");
  struct {
    const char* unit;
    bool answered;
  } cases[] = {{"1:5", true}, {"1:5g", false}, {"1:6", false}};
  for (const auto& c : cases) {
    ProbeReply reply(Address(c.unit), own);
    korvane_bus::Bytes acks;
    const korvane_bus::Bytes ack = FromHex(kAck);
    const korvane_bus::Bytes bytes = FromHex(kReply);
    reply.Feed(ack, &acks);
    EXPECT_FALSE(reply.Answered()) << c.unit << ": a link acknowledgement is no answer";
    reply.Feed(std::span<const uint8_t>(bytes).first(10), &acks);
    reply.Feed(std::span<const uint8_t>(bytes).subspan(10), &acks);
    EXPECT_EQ(reply.Answered(), c.answered) << c.unit;
    // The reply's packet (sequence 0x11) is acknowledged whoever sent it.
    EXPECT_EQ(korvane_hex::Hex(acks), "10 1F 06 11 17 10 17") << c.unit;
  }
}

}  // namespace
}  // namespace poll
