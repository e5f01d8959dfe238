// Data packets as they go out on the port: sequence numbers, address words,
// DLE doubling, checksum, the transmit buffer and the debug report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/link.h"
#include "support/core/core_channel.h"
#include "support/hex.h"

namespace {

PacketHeader ReadRequest(uint8_t network, uint8_t node, uint8_t index, uint8_t group,
                         uint8_t subIndex) {
  PacketHeader h{};
  h.variant = kVariantPlain;
  h.destinationNetwork = network;
  h.destinationNode = node;
  h.mode = 1;
  h.command = kBusReadOne;
  h.continuation = 0x80;
  h.index = index;
  h.group = group;
  h.subIndex = subIndex;
  h.addressFlags = 2;
  return h;
}

PacketHeader WriteRequest(uint8_t network, uint8_t node, uint8_t index, uint8_t group,
                          uint8_t subIndex) {
  PacketHeader h = ReadRequest(network, node, index, group, subIndex);
  h.mode = 0;
  h.command = kBusWriteOne;
  return h;
}

// Puts single spaces between the pieces and none at the ends, so the result can be spliced into a
// hex string that is compared exactly.
std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + piece;
  return out;
}

// `txSequenceBefore` is the number before the one sent: 17 gives a frame with sequence 0x12.
struct FrameCase {
  const char* what;
  uint8_t txSequenceBefore;
  PacketHeader header;
  std::vector<uint8_t> data;
  const char* expected;
};

class SendPacketTest : public ::testing::Test {
 protected:
  // Must stay declared before `ch`, which is initialised from it.
  fixture::CoreChannel channel{"link", 4};
  ChannelState* ch = channel.ch();

  std::string Send(const PacketHeader& header, const std::vector<uint8_t>& data) {
    ch->transaction.requestHeader = header;
    SendPacket(ch, kPacketData, &ch->transaction.requestHeader,
               data.empty() ? nullptr : data.data(), static_cast<int>(data.size()));
    return channel.PopWritten();
  }
};

TEST_F(SendPacketTest, FramesAreByteExact) {
  const FrameCase cases[] = {
      {"request to 3:5 with destination flag, from 0:10, no data: 21 bytes",
       0,
       ReadRequest(3, 5, 0x0C, 0, 2),
       {},
       "10 1F 02 11 0D 41 00 85 81 0A 00 00 01 6B 80 0C 00 02 B5 10 17"},
      {"three data bytes: the length byte 0x10 is doubled and counted once",
       17,
       WriteRequest(3, 5, 0x0C, 1, 2),
       {1, 2, 3},
       "10 1F 02 12 10 10 41 00 85 81 0A 00 00 00 8B 80 0C 01 02 01 02 03 4B 10 17"},
      {"index 0x10 and an address byte 0x10 are doubled in place",
       18,
       ReadRequest(0, 0x10, 0x10, 0, 0xFF),
       {},
       "10 1F 02 13 0D 41 00 10 10 80 0A 00 00 01 6B 80 10 10 00 FF C2 10 17"},
      {"a checksum of 0x10 ends 10 10 10 17",
       19,
       WriteRequest(3, 5, 0x0C, 0, 2),
       {0x42},
       "10 1F 02 14 0E 41 00 85 81 0A 00 00 00 8B 80 0C 00 02 42 10 10 10 17"},
      {"data bytes 0x10 0x17 are doubled so they cannot end the frame",
       20,
       WriteRequest(3, 5, 0x0C, 0, 2),
       {0x10, 0x17},
       "10 1F 02 15 0F 41 00 85 81 0A 00 00 00 8B 80 0C 00 02 10 10 17 55 10 17"},
  };
  for (const FrameCase& c : cases) {
    SCOPED_TRACE(c.what);
    ch->link.txSequence = c.txSequenceBefore;
    const std::string written = Send(c.header, c.data);
    EXPECT_EQ(written, c.expected);
    EXPECT_EQ(Hex(ch->link.txBuffer, ch->link.txLength), c.expected)
        << "txBuffer keeps the frame as sent";
    EXPECT_EQ(ch->diag.lastError, 0);
    EXPECT_EQ(ch->link.sendError, 0);
  }
}

TEST_F(SendPacketTest, EmptyPacketIsTwentyOneBytes) {
  Send(ReadRequest(3, 5, 0x0C, 0, 2), {});
  EXPECT_EQ(ch->link.txLength, 21);
}

TEST_F(SendPacketTest, SequenceRunsFrom17To255AndWrapsTo17) {
  const struct {
    uint8_t before;
    uint8_t expected;
  } cases[] = {{0, 17}, {16, 17}, {17, 18}, {100, 101}, {254, 255}, {255, 17}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.before));
    ch->link.txSequence = c.before;
    const std::vector<uint8_t> frame = FromHex(Send(ReadRequest(3, 5, 1, 0, 0), {}));
    ASSERT_GE(frame.size(), 4u);
    EXPECT_EQ(frame[3], c.expected);
    EXPECT_EQ(ch->link.txSequence, c.expected);
    EXPECT_EQ(ch->transaction.requestHeader.sequence, c.expected);
  }
}

TEST_F(SendPacketTest, FillsSourceAddressFromTheChannel) {
  ch->settings.ownNetwork = 3;
  ch->settings.ownNode = 7;
  PacketHeader h = ReadRequest(1, 2, 0x0C, 0, 1);
  h.addressFlags = 1;  // source flag only
  const std::vector<uint8_t> frame = FromHex(Send(h, {}));
  ASSERT_GE(frame.size(), 11u);
  EXPECT_EQ(Hex(&frame[7], 4), "82 00 87 81");  // 1:2 without flag, 3:7 with flag
  EXPECT_EQ(ch->transaction.requestHeader.sourceNetwork, 3);
  EXPECT_EQ(ch->transaction.requestHeader.sourceNode, 7);
}

TEST_F(SendPacketTest, LargestPacketsFitTheTransmitBuffer) {
  // 111 data bytes that all need doubling, with every header byte that can be
  // 0x10 set to it: the longest frame there is, exactly 256 bytes.
  ch->settings.ownNetwork = 0x20;
  ch->settings.ownNode = 0x10;
  PacketHeader h{};
  h.variant = h.reference = h.mode = h.command = h.continuation = 0x10;
  h.index = h.group = h.subIndex = 0x10;
  h.destinationNetwork = 0x20;
  h.destinationNode = 0x10;
  const std::vector<uint8_t> data(kMaxPacketData, 0x10);
  ch->transaction.requestHeader = h;
  SendPacket(ch, 0x10, &ch->transaction.requestHeader, data.data(), kMaxPacketData);
  const std::string expected =
      "10 1F 10 10 11 7C 10 10 00 " + Repeat("10 10", 11 + kMaxPacketData) + " 6D 10 17";
  EXPECT_EQ(channel.PopWritten(), expected);
  EXPECT_EQ(ch->link.txLength, kTxBufferSize);
  EXPECT_EQ(ch->diag.lastError, 0);
}

TEST_F(SendPacketTest, RefusedPacketsWriteNothingAndLeaveNoStaleFrame) {
  const std::vector<uint8_t> big(kMaxPacketData + 1, 0x55);
  const struct {
    const char* what;
    const uint8_t* data;
    int length;
  } cases[] = {
      {"112 data bytes", big.data(), kMaxPacketData + 1},
      {"negative length", big.data(), -1},
      {"length without data", nullptr, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ch->link.txSequence = 30;
    Send(ReadRequest(3, 5, 0x0C, 0, 2), {});  // a good packet first
    ASSERT_EQ(ch->link.txLength, 21);
    fixture::CoreChannel::TakeReports();
    PacketHeader before = ch->transaction.requestHeader;

    SendPacket(ch, kPacketData, &ch->transaction.requestHeader, c.data, c.length);
    EXPECT_EQ(channel.PopWritten(), "");
    EXPECT_EQ(ch->diag.lastError, kResultShortWrite);
    EXPECT_EQ(ch->link.sendError, kResultShortWrite);
    EXPECT_EQ(ch->link.txLength, 0) << "a resend must not repeat the previous packet";
    EXPECT_EQ(ch->link.txSequence, 31) << "no number is used up";
    EXPECT_EQ(ch->transaction.requestHeader.sequence, before.sequence);
    EXPECT_TRUE(fixture::CoreChannel::TakeReports().empty());
  }
}

TEST_F(SendPacketTest, ShortWriteSetsError20AndIsNotReported) {
  channel.loop().LimitWrites(5);
  const std::string written = Send(WriteRequest(3, 5, 0x0C, 0, 2), {0x42});
  EXPECT_EQ(written, "10 1F 02 11 0E");
  EXPECT_EQ(ch->diag.lastError, kResultShortWrite);
  EXPECT_EQ(ch->link.sendError, kResultShortWrite);
  EXPECT_EQ(ch->link.txLength, 22) << "the whole frame stays for the resend";
  EXPECT_TRUE(fixture::CoreChannel::TakeReports().empty());

  channel.loop().LimitWrites(-1);
  Send(WriteRequest(3, 5, 0x0C, 0, 2), {0x42});
  EXPECT_EQ(ch->diag.lastError, 0);
  EXPECT_EQ(ch->link.sendError, 0);
}

// The report text depends on the command, and its network and node are padded to three digits. The
// data is the frame as written, doubling included.
TEST_F(SendPacketTest, ReportsWritesAndOtherPacketsDifferently) {
  const std::string write = Send(WriteRequest(3, 5, 0x0C, 0, 2), {0x42});
  const std::string read = Send(ReadRequest(12, 100, 0x0C, 0, 2), {});
  const std::vector<fixture::CoreChannel::Report> reports = fixture::CoreChannel::TakeReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].text, "Write request to: 003:005");
  EXPECT_EQ(reports[0].data, write);
  EXPECT_EQ(reports[1].text, "Driver request to: 012:100");
  EXPECT_EQ(reports[1].data, read);
}

TEST_F(SendPacketTest, PacketsThatAwaitNoReplyLeaveTheRequestForItsResend) {
  const std::string request = Send(ReadRequest(3, 5, 0x0C, 0, 2), {});
  PacketHeader event{};
  event.sourceNetwork = 3;
  event.sourceNode = 5;
  event.reference = 0x21;
  SendAlarmAcknowledge(ch, event);
  const std::string ack = channel.PopWritten();
  EXPECT_EQ(ack, "10 1F 02 12 0E 41 00 85 81 0A 00 21 03 8F 80 FF FF FF 00 83 10 17");
  SendScanListDelete(ch, 3, 6);
  EXPECT_EQ(channel.PopWritten(), "10 1F 02 13 0D 41 00 86 81 0A 80 00 00 8B 80 37 FE FF ED 10 17");
  // Refused: nothing goes out, and the request stays all the same.
  const std::vector<uint8_t> big(kMaxPacketData + 1, 0);
  PacketHeader oversized = WriteRequest(3, 5, 0x0C, 0, 2);
  EXPECT_EQ(SendOneWayPacket(ch, kPacketData, &oversized, big.data(), kMaxPacketData + 1),
            kResultShortWrite);
  EXPECT_EQ(channel.PopWritten(), "");
  EXPECT_EQ(ch->link.txSequence, 0x13);

  EXPECT_EQ(ResendPacket(ch), kResultOk);
  EXPECT_EQ(channel.PopWritten(), request);
  const std::vector<fixture::CoreChannel::Report> reports = fixture::CoreChannel::TakeReports();
  ASSERT_EQ(reports.size(), 4u);
  EXPECT_EQ(reports[1].text, "Write request to: 003:005");
  EXPECT_EQ(reports[1].data, ack) << "the acknowledgement is reported with its own bytes";
  EXPECT_EQ(reports[3].data, request);
}

TEST(SendAcknowledgeTest, FramesAreByteExact) {
  const struct {
    uint8_t sequence;
    const char* expected;
  } cases[] = {
      {17, "10 1F 06 11 17 10 17"},
      {22, "10 1F 06 16 10 10 10 17"},  // checksum 0x10: eight bytes
      {255, "10 1F 06 FF F9 10 17"},
      // Never sent by a well-behaved peer; doubled so the frame stays sound.
      {0x10, "10 1F 06 10 10 16 10 17"},
  };
  fixture::CoreChannel channel{"link", 4};
  ChannelState* ch = channel.ch();
  ch->link.txSequence = 40;
  ch->link.txLength = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.sequence));
    SendAcknowledge(ch, c.sequence);
    EXPECT_EQ(channel.PopWritten(), c.expected);
    EXPECT_EQ(ch->diag.lastError, 0);
    EXPECT_EQ(ch->link.sendError, 0);
  }
  EXPECT_EQ(ch->link.txSequence, 40) << "acknowledgements do not use sequence numbers";
  EXPECT_EQ(ch->link.txLength, 3) << "nor the transmit buffer";
  EXPECT_TRUE(fixture::CoreChannel::TakeReports().empty());
}

TEST(SendAcknowledgeTest, ShortWriteSetsError20) {
  fixture::CoreChannel channel{"link", 4};
  ChannelState* ch = channel.ch();
  channel.loop().LimitWrites(7);
  SendAcknowledge(ch, 22);
  EXPECT_EQ(channel.PopWritten(), "10 1F 06 16 10 10 10");
  EXPECT_EQ(ch->diag.lastError, kResultShortWrite);
  EXPECT_EQ(ch->link.sendError, kResultShortWrite);
}

}  // namespace
