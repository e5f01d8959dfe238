// The debug reports of sent and received packets, filtered by the channel's
// trace mode.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "diag/trace.h"

namespace {

struct Text {
  std::string text;
  const void* data;
  uint16_t length;
};
std::vector<Text> texts;
void Collect(const char* text, const void* data, uint16_t length) {
  texts.push_back({text, data, length});
}

class DebugOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    texts.clear();
    ch_ = std::make_unique<ChannelState>();
    ch_->diag.debugHook = &Collect;
    ch_->transaction.requestHeader.destinationNetwork = 3;
    ch_->transaction.requestHeader.destinationNode = 45;
    ch_->transaction.replyHeader.sourceNetwork = 201;
    ch_->transaction.replyHeader.sourceNode = 7;
    ch_->link.txLength = 21;
  }
  std::unique_ptr<ChannelState> ch_;
  const uint8_t frame_[4] = {0x10, 0x1F, 0x06, 0x17};
};

TEST_F(DebugOutputTest, ReportPacketFollowsTheModeTable) {
  struct Case {
    uint8_t mode;
    bool outgoing;
    int32_t lastError;
    const char* expected;  // null: nothing reaches the host
  };
  const Case cases[] = {
      {0, true, 0, "Driver request to: 003:045"},
      {0, false, 0, "Packet from korvane: 201:007"},
      {0, true, 21, "Read error: 201:007"},
      {0, false, 20, "Read error: 201:007"},
      {1, true, 0, nullptr},
      {1, false, 0, nullptr},
      {1, false, 20, nullptr},
      {2, true, 0, nullptr},
      {2, false, 0, nullptr},
      {2, false, 20, "Read error: 201:007"},
      {2, true, 5, "Read error: 201:007"},
      {3, false, 20, nullptr},
      {3, true, 0, nullptr},
      {255, false, 20, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " outgoing " << c.outgoing
                                    << " lastError " << c.lastError);
    texts.clear();
    ch_->diag.traceMode = c.mode;
    ch_->diag.lastError = c.lastError;
    ReportPacket(ch_.get(), c.outgoing, frame_, sizeof frame_);
    if (c.expected == nullptr) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, c.expected);
    EXPECT_EQ(texts[0].data, frame_);
    EXPECT_EQ(texts[0].length, sizeof frame_);
  }
}

TEST_F(DebugOutputTest, ReportWriteRequestReachesModesZeroAndOne) {
  for (int mode = 0; mode < 256; ++mode) {
    SCOPED_TRACE(mode);
    texts.clear();
    ch_->diag.traceMode = static_cast<uint8_t>(mode);
    ch_->diag.lastError = mode == 1 ? 21 : 0;  // the error does not matter here
    ReportWriteRequest(ch_.get());
    if (mode > 1) {
      EXPECT_TRUE(texts.empty());
      continue;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Write request to: 003:045");
    EXPECT_EQ(texts[0].data, ch_->link.txBuffer);
    EXPECT_EQ(texts[0].length, 21);
  }
}

TEST_F(DebugOutputTest, WithoutAHookNothingIsSent) {
  ch_->diag.debugHook = nullptr;
  ch_->diag.traceMode = 0;
  ReportPacket(ch_.get(), true, frame_, sizeof frame_);
  ReportWriteRequest(ch_.get());
  SendDebugText(ch_.get(), "x", nullptr, 0);
  SendDebugText(nullptr, "x", nullptr, 0);
  EXPECT_TRUE(texts.empty());
}

TEST_F(DebugOutputTest, SendDebugTextPassesItsArgumentsInEveryMode) {
  ch_->diag.traceMode = 9;  // modes filter only the reports
  SendDebugText(ch_.get(), "Added to Cache 001:002 (3/4.5)", frame_, 2);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Added to Cache 001:002 (3/4.5)");
  EXPECT_EQ(texts[0].data, frame_);
  EXPECT_EQ(texts[0].length, 2);
}

TEST_F(DebugOutputTest, AWriteReportNeverReachesBeyondTheTransmitBuffer) {
  ch_->diag.traceMode = 0;
  ch_->link.txLength = 60000;
  ReportWriteRequest(ch_.get());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].length, kTxBufferSize);
}

}  // namespace
