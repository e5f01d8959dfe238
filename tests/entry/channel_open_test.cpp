// Opening, starting and closing channels: the slot, the state laid into the
// host's block, the failures with their results and messages, the TCP/IP
// port settings and the timers.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "driver_fixture.h"
#include "support/hex.h"

using hostcomm::Request;

namespace {

// OnlyMessage gives the message box a failed open leaves, Probe tells whether the slot can be used
// afterwards. Several tests pair them, so that a failure must both report its code and leave no
// channel behind.
class ChannelOpenTest : public DriverTest {
 protected:
  static std::string OnlyMessage() {
    EXPECT_EQ(hostcomm::MessageBoxes().size(), 1u);
    if (hostcomm::MessageBoxes().empty()) return "";
    EXPECT_EQ(hostcomm::MessageBoxes().back().caption, "Error");
    EXPECT_EQ(hostcomm::MessageBoxes().back().type, 0u);
    return hostcomm::MessageBoxes().back().text;
  }
  // The result of a request on a slot that needs the channel: 18 when the
  // slot is empty.
  int32_t Probe(int16_t slot) {
    // Six bytes hold the three 16-bit words of the answer. A smaller area would be refused with 15
    // even on an open slot, so the size matters if 0 is to mean open.
    Request r(kCmdPointSize, slot, 6);
    Call(r);
    return r.dcb.result;
  }
};

TEST_F(ChannelOpenTest, OpenLaysTheStateIntoTheHostsBlock) {
  RawChannel channel(driver(), "loop:a", 7);
  ASSERT_EQ(channel.result(), 0);
  EXPECT_EQ(channel.slot(), 0);
  EXPECT_EQ(channel.open->completions, 1);
  EXPECT_EQ(V(channel.open->dcb.hostResult), kHostOk);
  EXPECT_TRUE(hostcomm::MessageBoxes().empty());
  ChannelState* ch = channel.state();
  EXPECT_EQ(ch->resources.unitCount, 7);
  EXPECT_EQ(ch->resources.unitTable, channel.units.data());
  // The one field checked in the cache part that is not zero or null, so a block that was merely
  // cleared does not pass.
  EXPECT_EQ(ch->cache.workPending, 1);
  EXPECT_EQ(ch->cache.cacheHead, nullptr);
  EXPECT_EQ(ch->cache.scanCursor, nullptr);
  EXPECT_EQ(ch->cache.lastWanted, nullptr);
  EXPECT_EQ(ch->transaction.awaitingReply, nullptr);
  EXPECT_EQ(ch->transaction.lastRxSeq, 0);
  EXPECT_EQ(ch->diag.traceMode, 0);
  EXPECT_EQ(ch->diag.debugHook, nullptr);
  EXPECT_EQ(ch->diag.lastError, 0);
  for (uint8_t b : ch->cache.pendingQueue) EXPECT_EQ(b, 0);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(ch->statistics.head[i], 0);
  for (int i = 0; i < kStatisticCount; ++i) {
    EXPECT_EQ(ch->statistics.counters[i], 0);
    EXPECT_EQ(ch->statistics.names[i], driver().Info()->statisticNames[i]);
  }
  // Cleared up to the declared size, not a byte further.
  for (size_t i = sizeof(ChannelState); i < kChannelBlockSize; ++i) {
    ASSERT_EQ(channel.block[i], 0) << i;
  }
  for (size_t i = kChannelBlockSize; i < channel.block.size(); ++i) {
    EXPECT_EQ(channel.block[i], RawChannel::kGuardFill) << i;
  }
  EXPECT_TRUE(hostcomm::Loop("a")->Open());
}

TEST_F(ChannelOpenTest, SlotsAreTakenFromZeroUpwardAndFreedByClose) {
  RawChannel a(driver(), "loop:a");
  RawChannel b(driver(), "loop:b");
  RawChannel c(driver(), "loop:c");
  ASSERT_TRUE(a.opened() && b.opened() && c.opened());
  EXPECT_EQ(a.slot(), 0);
  EXPECT_EQ(b.slot(), 1);
  EXPECT_EQ(c.slot(), 2);
  // Closing the middle one leaves a gap below an open slot. Slots 0 and 2 stay taken, so the next
  // open must get 1; a driver that only counted upward would give 3.
  b.Close();
  EXPECT_EQ(Probe(1), kResultBadChannel);
  EXPECT_EQ(Probe(0), 0);
  RawChannel d(driver(), "loop:d");
  EXPECT_EQ(d.slot(), 1);
  EXPECT_EQ(Probe(1), 0);
}

TEST_F(ChannelOpenTest, The129thChannelFailsWith17AndKeepsTheRequestsChannel) {
  std::vector<std::unique_ptr<RawChannel>> open;
  for (int i = 0; i < kChannelSlots; ++i) {
    open.push_back(std::make_unique<RawChannel>(driver(), "loop:c" + std::to_string(i), 1));
    ASSERT_EQ(open.back()->result(), 0) << i;
    ASSERT_EQ(open.back()->slot(), i);
  }
  std::vector<uint8_t> block(kChannelBlockSize, 0x5A);
  Request r(kCmdOpenChannel, 77, sizeof(OpenParameters));
  FillOpenParameters(r, block.data(), nullptr, 0, "loop:extra");
  Call(r);
  EXPECT_EQ(V(r.dcb.result), kResultNoSlot);
  EXPECT_EQ(V(r.dcb.hostResult), kHostError);
  EXPECT_EQ(V(r.dcb.channel), 77);
  EXPECT_EQ(r.completions, 1);
  // The message gives the result in hexadecimal: 17 appears as 0x11, as 16 appears as 0x10 and 15
  // as 0xf in tests below.
  EXPECT_EQ(OnlyMessage(), "Error 0x11 on opening 'loop:extra'");
  // Nothing was done with the block or the port.
  for (uint8_t byte : block) ASSERT_EQ(byte, 0x5A);
  EXPECT_FALSE(hostcomm::Loop("extra")->Open());
}

TEST_F(ChannelOpenTest, ARefusedPortOpenReportsThePortLibrarysCode) {
  spy::HandOver(driver(), &spy::Service);
  RawChannel channel(driver(), "nosuchkind:1");
  EXPECT_EQ(channel.result(), hostcomm::kPortUnknownKind);
  EXPECT_EQ(V(channel.open->dcb.hostResult), kHostError);
  EXPECT_EQ(OnlyMessage(), "Error 0x101 on opening 'nosuchkind:1'");
  EXPECT_EQ(Probe(channel.slot()), kResultBadChannel);
  // Neither timers nor settings follow a port error.
  EXPECT_TRUE(spy::Recorded().creates.empty());
  EXPECT_EQ(channel.state()->settings.cacheLiveTime, 0);
}

TEST_F(ChannelOpenTest, AMissingDatabaseFailsWith9EvenAfterAPortError) {
  hostcomm::SetProfile("HOST", "BIN", WorkingDirectory() + "/no-such-directory");
  spy::HandOver(driver(), &spy::Service);
  {
    RawChannel channel(driver(), "loop:a");
    EXPECT_EQ(channel.result(), kResultNoDatabase);
    // The message says why the database did not load.
    EXPECT_EQ(OnlyMessage(), "Error 0x9 on opening 'loop:a': cannot open " + WorkingDirectory() +
                                 "/no-such-directory\\korvane.dbf");
    EXPECT_EQ(Probe(channel.slot()), kResultBadChannel);
    // No timers for a channel that failed before them, and no settings read.
    EXPECT_TRUE(spy::Recorded().creates.empty());
    EXPECT_EQ(channel.state()->settings.cacheLiveTime, 0);
  }
  // Both things go wrong here. The unknown port kind alone gives 0x101, as the test above shows,
  // so getting 9 means that the database error takes precedence over the port's.
  RawChannel refused(driver(), "nosuchkind:1");
  EXPECT_EQ(refused.result(), kResultNoDatabase);
}

TEST_F(ChannelOpenTest, WithoutTheServiceCallbackNoChannelOpens) {
  spy::HandOver(driver(), nullptr);
  RawChannel channel(driver(), "loop:a");
  EXPECT_EQ(channel.result(), kResultNoDatabase);
  EXPECT_EQ(OnlyMessage(),
            "Error 0x9 on opening 'loop:a': no host service callback to read korvane.dbf with");
  EXPECT_EQ(Probe(channel.slot()), kResultBadChannel);
  // Stamps and elapsed times read 0 without the host's clock.
  hostcomm::Advance(500);
  Request r(kCmdPointSize, 0, 6);
  // A value to be replaced: command 9 is stamped at entry. Stamp and completion time both read 0,
  // so the difference is 0; with 123 kept as the stamp it would not be.
  r.dcb.elapsed = 123;
  Call(r);
  EXPECT_EQ(V(r.dcb.elapsed), 0u);
}

TEST_F(ChannelOpenTest, ATimerNotCreatedFailsWith16AfterReadingTheSettings) {
  spy::HandOver(driver(), &spy::Service);
  for (int refused = 1; refused <= 3; ++refused) {
    SCOPED_TRACE(testing::Message() << "timer " << refused << " refused");
    // Comes first in the round because the message box of the round before must be gone for
    // OnlyMessage to find just one. The driver keeps its callback through it, so the hand-over can
    // stay outside the loop.
    hostcomm::Reset();
    hostcomm::SetLogSink([](const std::string&) {});
    hostcomm::SetProfile("HOST", "BIN", WorkingDirectory());
    hostcomm::SetProfile("KORVANE", "CacheLiveTime", "45000");
    spy::Recorded() = spy::Calls{};
    spy::Recorded().refuseCreate = refused;
    RawChannel channel(driver(), "loop:a");
    EXPECT_EQ(channel.result(), kResultNoTimer);
    EXPECT_EQ(OnlyMessage(), "Error 0x10 on opening 'loop:a'");
    EXPECT_EQ(Probe(channel.slot()), kResultBadChannel);
    // All three were asked for, each with the slot.
    ASSERT_EQ(spy::Recorded().creates.size(), 3u);
    for (const auto& create : spy::Recorded().creates) EXPECT_EQ(create.channel, 0);
    // The profile's 45000 arrives as 45, a thousandth of it. Finding it here although the open
    // failed shows that the settings are read before a refused timer ends the open.
    EXPECT_EQ(channel.state()->settings.cacheLiveTime, 45);
  }
}

TEST_F(ChannelOpenTest, TheTimersAreCreatedWithTheSlotAndStartedByInitChannel) {
  spy::HandOver(driver(), &spy::Service);
  // Takes slot 0, so that the channel under test gets slot 1 and a timer created with a fixed 0
  // would be noticed.
  RawChannel first(driver(), "loop:a");
  RawChannel channel(driver(), "loop:b");
  ASSERT_TRUE(first.opened() && channel.opened());
  const auto& calls = spy::Recorded();
  ASSERT_EQ(calls.creates.size(), 6u);
  const ChannelState* ch = channel.state();
  EXPECT_EQ(calls.creates[3].channel, 1);
  EXPECT_EQ(calls.creates[4].channel, 1);
  EXPECT_EQ(calls.creates[5].channel, 1);
  EXPECT_EQ(ch->resources.timeOutTimer, calls.creates[3].id);
  EXPECT_EQ(ch->resources.cacheTimer, calls.creates[4].id);
  EXPECT_EQ(ch->resources.requestTimer, calls.creates[5].id);
  // Three distinct functions, none started by the open.
  EXPECT_NE(calls.creates[3].fn, calls.creates[4].fn);
  EXPECT_NE(calls.creates[4].fn, calls.creates[5].fn);
  EXPECT_NE(calls.creates[3].fn, calls.creates[5].fn);
  EXPECT_TRUE(calls.starts.empty());

  Request init(kCmdInitChannel, channel.slot(), 0);
  Call(init);
  EXPECT_EQ(V(init.dcb.result), 0);
  EXPECT_EQ(init.completions, 1);
  // Two starts for three timers: the time-out timer is not started by InitChannel. The request
  // timer comes first with 250 ms, the cache timer second with 1000 ms.
  ASSERT_EQ(calls.starts.size(), 2u);
  EXPECT_EQ(calls.starts[0].id, ch->resources.requestTimer);
  EXPECT_EQ(calls.starts[0].ms, 250);
  EXPECT_EQ(calls.starts[1].id, ch->resources.cacheTimer);
  EXPECT_EQ(calls.starts[1].ms, 1000);
}

TEST_F(ChannelOpenTest, ARefusedPortStartIsReportedButTheTimersRunAllTheSame) {
  spy::HandOver(driver(), &spy::Service);
  // Set before the open, yet the open succeeds: the port is opened there but started only by
  // InitChannel, so that request is where the failure comes out. Unlike a failed open, it shows no
  // message box.
  hostcomm::Loop("a")->FailStart(hostcomm::kPortOpenFailed);
  RawChannel channel(driver(), "loop:a");
  ASSERT_TRUE(channel.opened());
  Request init(kCmdInitChannel, channel.slot(), 0);
  Call(init);
  EXPECT_EQ(V(init.dcb.result), hostcomm::kPortOpenFailed);
  EXPECT_EQ(V(init.dcb.hostResult), kHostError);
  EXPECT_EQ(init.completions, 1);
  EXPECT_TRUE(hostcomm::MessageBoxes().empty());
  EXPECT_EQ(spy::Recorded().starts.size(), 2u);
}

TEST_F(ChannelOpenTest, CloseStopsTheTimersAndNothingRunsForTheClosedSlot) {
  spy::HandOver(driver(), &spy::Service);
  auto channel = std::make_unique<RawChannel>(driver(), "loop:a");
  ASSERT_TRUE(channel->opened());
  Request init(kCmdInitChannel, channel->slot(), 0);
  Call(init);
  hostcomm::Advance(300);
  const ChannelState snapshot = *channel->state();
  channel->Close();
  EXPECT_EQ(Probe(0), kResultBadChannel);
  const auto& stops = spy::Recorded().stops;
  for (int16_t id : {snapshot.resources.timeOutTimer, snapshot.resources.cacheTimer,
                     snapshot.resources.requestTimer}) {
    // The time-out timer must be stopped as well, although InitChannel did not start it. A search
    // is enough, since the test does not mind other or repeated stops.
    EXPECT_NE(std::find(stops.begin(), stops.end(), id), stops.end()) << id;
  }
  // The host frees the block; time goes on.
  std::fill(channel->block.begin(), channel->block.end(), 0xCC);
  channel.reset();
  // Counted after the close: in the 20 s below, a 250 ms timer left running would fall due 80
  // times, and no start may be added.
  const size_t startsAtClose = spy::Recorded().starts.size();
  hostcomm::Advance(20000);
  EXPECT_EQ(spy::Recorded().starts.size(), startsAtClose);
}

TEST_F(ChannelOpenTest, APortNameIsReadNoFurtherThanItsRecord) {
  // A name that fills the record without a terminator.
  std::vector<uint8_t> block(kChannelBlockSize);
  Request r(kCmdOpenChannel, 0, sizeof(OpenParameters));
  FillOpenParameters(r, block.data(), nullptr, 0, "");
  // Fills the name field to its last byte, over the empty name put there before. The message must
  // then show exactly kPortNameMax letters, which a read past the field would exceed.
  std::memset(r.data.data() + offsetof(OpenParameters, portName), 'N', kPortNameMax);
  Call(r);
  EXPECT_EQ(V(r.dcb.result), hostcomm::kPortUnknownKind);
  EXPECT_EQ(OnlyMessage(), "Error 0x101 on opening '" + std::string(kPortNameMax, 'N') + "'");

  // A data area shorter than the record: the name ends with the area.
  Request shortArea(kCmdOpenChannel, 0, offsetof(OpenParameters, portName) + 6);
  OpenParameters p{};
  p.channelBlock = block.data();
  // Only the part before the name is copied, because the area has just six bytes left for it; a
  // copy of the whole record would run past its end. The six letters of 'loop:q' then fill the
  // area without a terminator.
  std::memcpy(shortArea.data.data(), &p, offsetof(OpenParameters, portName));
  std::memcpy(shortArea.data.data() + offsetof(OpenParameters, portName), "loop:q", 6);
  Call(shortArea);
  EXPECT_EQ(V(shortArea.dcb.result), 0);
  EXPECT_TRUE(hostcomm::Loop("q")->Open());
  // Opened by a bare request, so the test closes it itself, while the local vector that serves as
  // its block still exists.
  Request close(kCmdCloseChannel, shortArea.dcb.channel, 0);
  Call(close);
}

TEST_F(ChannelOpenTest, AnOpenWithoutItsRecordOrBlockIsRefused) {
  Request noData(kCmdOpenChannel, 0, 0);
  Call(noData);
  EXPECT_EQ(V(noData.dcb.result), kResultUnsupported);
  EXPECT_EQ(noData.completions, 1);

  Request noBlock(kCmdOpenChannel, 0, sizeof(OpenParameters));
  FillOpenParameters(noBlock, nullptr, nullptr, 0, "loop:a");
  Call(noBlock);
  EXPECT_EQ(V(noBlock.dcb.result), kResultUnsupported);
  EXPECT_EQ(Probe(0), kResultBadChannel);
  ASSERT_EQ(hostcomm::MessageBoxes().size(), 2u);
  EXPECT_EQ(hostcomm::MessageBoxes()[1].text, "Error 0xf on opening 'loop:a'");
}

// One port per row: its BOARDTYPE, the two profile values the driver reads, and the parameters the
// port must carry after the open.
struct TcpCase {
  const char* boardType;
  const char* extraPort;  // null: not set
  const char* localPort;
  const char* expectNoDelay;  // "" when not set
  const char* expectExtra;
  const char* expectLocal;
};

TEST_F(ChannelOpenTest, ATcpPortGetsItsSettings) {
  // BOARDTYPE is matched as a whole and without regard to case: 'tcpip' counts, 'TCPIP2' does not.
  // For a match TCP_NODELAY is set to 1, and a port setting is passed on unless it is 0. So
  // 'TcpIp' with 502 and no local port gives '1', '502' and ''.
  const TcpCase cases[] = {
      {"TCPIP", nullptr, nullptr, "1", "", ""},
      {"tcpip", "0", "0", "1", "", ""},
      {"TcpIp", "502", nullptr, "1", "502", ""},
      {"TCPIP", nullptr, "-7", "1", "", "-7"},
      {"TCPIP", "2147483647", "1", "1", "2147483647", "1"},
      {"LOOP", "502", "503", "", "", ""},
      {"TCPIP2", "502", "503", "", "", ""},
      {"", "502", "503", "", "", ""},
  };
  int n = 0;
  for (const TcpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "BOARDTYPE '" << c.boardType << "'");
    // Written on every round, because a value left by the row before would still be in the
    // profile; 0 has the driver set nothing.
    hostcomm::SetProfile("KORVANE", "ExtraPort", c.extraPort != nullptr ? c.extraPort : "0");
    hostcomm::SetProfile("KORVANE", "LocalPort", c.localPort != nullptr ? c.localPort : "0");
    const std::string name = "t" + std::to_string(n++);
    auto loop = hostcomm::Loop(name);
    loop->SetParameter("BOARDTYPE", c.boardType);
    RawChannel channel(driver(), "loop:" + name);
    ASSERT_TRUE(channel.opened());
    EXPECT_EQ(loop->Parameter("TCP_NODELAY"), c.expectNoDelay);
    EXPECT_EQ(loop->Parameter("EXTRA_PORT"), c.expectExtra);
    EXPECT_EQ(loop->Parameter("LOCALPORT"), c.expectLocal);
  }
}

}  // namespace

namespace {

class ReceptionTest : public DriverTest {};

TEST_F(ReceptionTest, WithTheHostPollingNoReceiveFunctionIsRegistered) {
  ASSERT_NE(driver().Info()->hostPolls, 0u);
  hostcomm::Channel channel(driver(), "loop:a");
  ASSERT_EQ(channel.openResult(), 0);
  ASSERT_EQ(channel.Start(), 0);
  hostcomm::Loop("a")->Inject(FromHex("10 1F 06 16 10 10 10 17"));
  hostcomm::Advance(1000);
  // The bytes wait for the host's command 8.
  EXPECT_EQ(V(channel.Statistics().counters[kStatPacketsReceived]), 0);
  // Time passing does not run reception: the second above moved the clock but not the counter.
  // Poll finds the same bytes still there and counts them as one packet.
  channel.Poll();
  EXPECT_EQ(V(channel.Statistics().counters[kStatPacketsReceived]), 1);
}

}  // namespace
