// Fault injection: what each fault does to the bytes on the line, and that a
// seed repeats a run byte for byte.
#include <gtest/gtest.h>

#include <optional>

#include "korvane_sim/frame_codec.h"
#include "sim_fixture.h"
#include "support/hex.h"

using namespace korvane_sim;

namespace {

// Read 12.0.0 of 1:5, sequence 17; sent again and again as the driver
// resends, and answered each time.
const std::string kRead = "10 1F 02 11 0D 41 00 85 80 0A 00 00 01 6B 80 0C 00 00 B6 10 17";
const std::string kAck = "10 1F 06 11 17 10 17";
// The answer to the second copy: the unit's second packet, sequence 18.
const std::string kReply18 =
    "10 1F 02 12 15 41 00 0A 00 85 80 00 03 6B 80 0C 00 00 00 00 00 00 B0 02 00 00 1D 10 17";

SimLine WithFaults(const std::vector<std::string>& defs, uint32_t seed = 1) {
  Config config = SmallConfig("\"seed\": " + std::to_string(seed) + ",");
  for (const auto& s : defs) config.faults.push_back(ParseFaultRule(s));
  return SimLine(std::move(config));
}

TEST(SimFaults, EachFaultOnTheSecondFrame) {
  struct Case {
    const char* fault;
    std::string second;  // all output for the second copy of the request
  };
  const Case cases[] = {
      {"drop:at=2", kAck},         {"drop:dir=in,at=2", ""},
      {"corrupt:dir=in,at=2", ""}, {"noack:at=2", kReply18},
      {"silent:at=2", ""},         {"duplicate:at=2", kAck + " " + kReply18 + " " + kReply18},
      {"delay:at=2,ms=300", kAck},
  };
  for (const Case& c : cases) {
    SimLine line = WithFaults({c.fault});
    EXPECT_NE(line.Send(kRead), "") << c.fault;
    EXPECT_EQ(line.Send(kRead), c.second) << c.fault;
    // The third is untouched.
    const std::string third = line.Send(kRead);
    EXPECT_EQ(third.substr(0, kAck.size()), kAck) << c.fault;
  }
}

TEST(SimFaults, DelayedReplyComesLater) {
  SimLine line = WithFaults({"delay:ms=300"});
  line.AdvanceTo(1000);
  EXPECT_EQ(line.Send(kRead), kAck);
  EXPECT_EQ(line.sim.NextDue(), SimTime(1300));
  line.AdvanceTo(1299);
  EXPECT_EQ(line.Take(), "");
  line.AdvanceTo(1300);
  EXPECT_EQ(line.Take().substr(0, 11), "10 1F 02 11");
}

TEST(SimFaults, AckOvertakesADelayedReply) {
  SimLine line = WithFaults({"delay:at=1,ms=5000"});
  EXPECT_EQ(line.Send(kRead), kAck);
  line.AdvanceTo(1000);
  // The driver's resend is acknowledged and answered at once, ahead of the
  // first reply, which is still on its way.
  EXPECT_EQ(line.Send(kRead), kAck + " " + kReply18);
  line.AdvanceTo(5000);
  EXPECT_EQ(line.Take().substr(0, 11), "10 1F 02 11");
}

TEST(SimFaults, CorruptedReplyFailsItsChecksum) {
  SimLine line = WithFaults({"corrupt"});
  FrameDecoder decoder;
  const auto frames = decoder.Feed(FromHex(line.Send(kRead)));
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].status, ReceivedFrame::Status::Good);  // the link ack is left alone
  EXPECT_EQ(frames[1].status, ReceivedFrame::Status::BadChecksum);
  EXPECT_EQ(line.sim.Counters({1, 5})->faults.at("corrupt"), 1u);
}

TEST(SimFaults, NoiseBeforeTheReply) {
  SimLine line = WithFaults({"noise:bytes=5"});
  const Bytes out = FromHex(line.Send(kRead));
  // Between the acknowledgement and the reply's start marker: 1 to 5 bytes,
  // none of them a DLE.
  const size_t noise = out.size() - 7 - 29;
  EXPECT_GE(noise, 1u);
  EXPECT_LE(noise, 5u);
  for (size_t i = 7; i < 7 + noise; ++i) EXPECT_NE(out[i], 0x10);
  FrameDecoder decoder;
  const auto frames = decoder.Feed(out);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1].status, ReceivedFrame::Status::Good);
  EXPECT_EQ(decoder.noiseBytes(), noise);
}

TEST(SimFaults, SplitReplyArrivesInChunks) {
  SimLine line = WithFaults({"split:chunk=3,gap=5"});
  line.sim.Receive(FromHex(kRead), line.now);
  std::vector<Bytes> chunks = line.sim.TakeOutput(line.now);
  // The gaps spread the chunks over up to 5 ms each.
  for (int t = 1; t <= 200; ++t) {
    for (auto& c : line.sim.TakeOutput(SimTime(t))) chunks.push_back(std::move(c));
  }
  ASSERT_GT(chunks.size(), 2u);
  EXPECT_EQ(Hex(chunks[0]), kAck);
  Bytes joined;
  for (size_t i = 1; i < chunks.size(); ++i) {
    EXPECT_LE(chunks[i].size(), 3u);
    joined.insert(joined.end(), chunks[i].begin(), chunks[i].end());
  }
  EXPECT_EQ(
      Hex(joined),
      "10 1F 02 11 15 41 00 0A 00 85 80 00 03 6B 80 0C 00 00 00 00 00 00 B0 02 00 00 1E 10 17");
}

TEST(SimFaults, ClearAfterAndLimit) {
  SimLine silent = WithFaults({"silent:clear-after=2"});
  EXPECT_EQ(silent.Send(kRead), "");
  EXPECT_EQ(silent.Send(kRead), "");
  EXPECT_NE(silent.Send(kRead), "");
  SimLine once = WithFaults({"drop:limit=1"});
  EXPECT_EQ(once.Send(kRead), kAck);
  EXPECT_EQ(once.Send(kRead), kAck + " " + kReply18);
}

TEST(SimFaults, UnitFilter) {
  SimLine line = WithFaults({"drop:dir=in,unit=3:5"});
  EXPECT_NE(line.Send(kRead), "");
  EXPECT_EQ(line.sim.Counters({1, 5})->faults.count("drop"), 0u);
}

TEST(SimFaults, SwitchedByControlCommands) {
  SimLine line;
  EXPECT_EQ(line.sim.Command("fault drop on", line.now), "ok fault drop on\n");
  EXPECT_EQ(line.Send(kRead), kAck);
  EXPECT_EQ(line.sim.Command("fault drop off", line.now), "ok fault drop off\n");
  // The dropped reply had sequence 17.
  EXPECT_EQ(line.Send(kRead), kAck + " " + kReply18);
}

// Every fault at once, each with probability one half, over thirty requests:
// the bytes on the line, chunk by chunk.
std::string FaultyRun(uint32_t seed) {
  SimLine line = WithFaults(
      {"drop:p=0.5", "drop:dir=in,p=0.2", "corrupt:p=0.5", "noise:p=0.5", "duplicate:p=0.5",
       "split:p=0.5,chunk=4", "delay:p=0.5,ms=20,jitter=30", "noack:p=0.5", "silent:p=0.2"},
      seed);
  std::string out;
  for (int i = 0; i < 30; ++i) {
    line.AdvanceTo(i * 100);
    line.sim.Receive(FromHex(kRead), line.now);
    for (int t = 0; t < 100; t += 10) {
      for (const Bytes& c : line.sim.TakeOutput(SimTime(i * 100 + t))) out += Hex(c) + "\n";
    }
  }
  return out;
}

TEST(SimFaults, SeedRepeatsARun) {
  const std::string first = FaultyRun(11);
  EXPECT_EQ(FaultyRun(11), first);
  EXPECT_NE(FaultyRun(12), first);
  // Half the replies dropped, half not: neither extreme.
  SimLine line = WithFaults({"drop:p=0.5"}, 11);
  for (int i = 0; i < 30; ++i) line.Send(kRead);
  const uint64_t dropped = line.sim.Counters({1, 5})->faults.at("drop");
  EXPECT_GT(dropped, 5u);
  EXPECT_LT(dropped, 25u);
}

TEST(SimFaults, SerialLinePacing) {
  // 9600 baud, ten bits a byte, both ways: the 21-byte request is in after
  // 21.88 ms (22 ms on the millisecond clock), the 7-byte ack takes 7.29 ms
  // more, the 29-byte reply 30.21 ms more.
  SimLine line(SmallConfig("\"baud\": 9600,"));
  EXPECT_EQ(line.Send(kRead), "");
  EXPECT_EQ(line.sim.NextDue(), SimTime(22));
  line.AdvanceTo(21);
  EXPECT_EQ(line.Take(), "");
  line.AdvanceTo(22);
  EXPECT_EQ(line.Take(), "");  // taken in; the answer has just begun
  EXPECT_EQ(line.sim.NextDue(), SimTime(30));
  line.AdvanceTo(30);
  EXPECT_EQ(line.Take(), kAck);
  EXPECT_EQ(line.sim.NextDue(), SimTime(60));
  line.AdvanceTo(59);
  EXPECT_EQ(line.Take(), "");
  line.AdvanceTo(60);
  EXPECT_EQ(line.Take().substr(0, 11), "10 1F 02 11");
}

// A unit answers its turnaround after the request is in: the line's
// turnaroundMs, or the unit's own. What the ack and the reply of kRead are
// due at, at 9600 baud (request in at 22 ms) and on an unpaced line.
TEST(SimFaults, TurnaroundDelaysTheAnswerFromTheRequestsEnd) {
  const struct {
    const char* what;
    uint32_t baud;
    uint32_t lineTurnaround;
    std::optional<uint32_t> unitTurnaround;
    int64_t ackDue;
    int64_t replyDue;
  } cases[] = {
      {"9600 baud, none", 9600, 0, std::nullopt, 30, 60},
      {"9600 baud, the line's 2 ms", 9600, 2, std::nullopt, 32, 62},
      {"9600 baud, the unit's 5 ms before the line's 2", 9600, 2, 5, 35, 65},
      {"9600 baud, the unit's 0 ms", 9600, 2, 0, 30, 60},
      {"unpaced, 3 ms", 0, 3, std::nullopt, 3, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Config config = SmallConfig();
    config.baud = c.baud;
    config.turnaroundMs = c.lineTurnaround;
    config.units[0].turnaroundMs = c.unitTurnaround;  // 1:5
    SimLine line(std::move(config));
    line.Send(kRead);
    line.AdvanceTo(c.ackDue - 1);
    EXPECT_EQ(line.Take(), "");
    line.AdvanceTo(c.ackDue);
    const std::string ack = line.Take();
    EXPECT_EQ(ack.substr(0, kAck.size()), kAck);
    if (c.replyDue != c.ackDue) {
      EXPECT_EQ(ack, kAck);
      line.AdvanceTo(c.replyDue - 1);
      EXPECT_EQ(line.Take(), "");
      line.AdvanceTo(c.replyDue);
      EXPECT_EQ(line.Take().substr(0, 11), "10 1F 02 11");
    } else {
      EXPECT_EQ(ack.substr(kAck.size() + 1, 11), "10 1F 02 11");
    }
  }
}

// Pieces from the driver follow each other on the line: the second request
// written at once behind the first is in 21.88 ms after it.
TEST(SimFaults, WritesOfTheDriverQueueOnThePacedLine) {
  SimLine line(SmallConfig("\"baud\": 9600,"));
  line.Send(kRead);
  line.Send(kRead);
  const auto readsTaken = [&line] {
    line.Take();
    const auto& requests = line.sim.Counters({1, 5})->requests;
    const auto it = requests.find(0x6B);
    return it == requests.end() ? 0u : it->second;
  };
  line.AdvanceTo(21);
  EXPECT_EQ(readsTaken(), 0u);
  line.AdvanceTo(22);
  EXPECT_EQ(readsTaken(), 1u);
  line.AdvanceTo(43);
  EXPECT_EQ(readsTaken(), 1u);
  line.AdvanceTo(44);
  EXPECT_EQ(readsTaken(), 2u);
}

TEST(SimFaults, RulesFromTheCommandLine) {
  const FaultRule s = ParseFaultRule("delay:p=0.25,unit=1:5,ms=40,jitter=9,at=1+4,every=3,limit=2");
  EXPECT_EQ(s.kind, FaultKind::Delay);
  EXPECT_DOUBLE_EQ(s.probability, 0.25);
  EXPECT_EQ(s.unit, (Address{1, 5}));
  EXPECT_EQ(s.delayMs, 40u);
  EXPECT_EQ(s.jitterMs, 9u);
  EXPECT_EQ(s.at, (std::vector<uint64_t>{1, 4}));
  EXPECT_EQ(s.every, 3u);
  EXPECT_EQ(s.limit, 2u);
  for (const char* bad :
       {"fire", "drop:p=2", "drop:dir=up", "drop:unit=1", "drop:ms", "drop:x=1", "delay:ms=abc"}) {
    EXPECT_THROW(ParseFaultRule(bad), FaultError) << bad;
  }
}

}  // namespace
