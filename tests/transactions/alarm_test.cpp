// Alarm events: which cached parameters they mark, their acknowledgement and
// their debug texts; and the report of undefined points.
#include <set>
#include <tuple>

#include "scripted_bus.h"
#include "support/hex.h"

namespace bus {
namespace {

constexpr Address kController{3, 17};
using Point = std::tuple<int, int, int>;  // index, group, sub-index as sent

class Alarms : public ScriptedBus {
 protected:
  void OpenWithController(const std::map<std::string, std::string>& settings = {}) {
    OpenWithUnit(settings, "3:17", kController);
  }
  // Answers every read for ms with 24 bytes (more than any element of index
  // 12 holds) and returns the points that were read.
  std::vector<Point> ServeReads(uint32_t ms) {
    std::vector<Point> read;
    for (uint32_t t = 0; t < ms; ++t) {
      for (const Bytes& frame : SplitFrames(Written())) {
        Packet p;
        EXPECT_TRUE(ParseData(frame, &p)) << Hex(frame);
        TakeDriverSequence();
        EXPECT_EQ(p.command, 0x6B) << Hex(frame);
        read.emplace_back(p.index, p.group, p.subIndex);
        Answer(Reply(0, p.destination, 1, 0x6B, p.index, p.group, p.subIndex, Bytes(24, 0x04)));
      }
      Advance(1);
    }
    return read;
  }
  // Answers every read and scan list for ms, each slot with 24 bytes; a
  // write of anything else is a failure.
  void ServeRequests(uint32_t ms) {
    for (uint32_t t = 0; t < ms; ++t) {
      for (const Bytes& frame : SplitFrames(Written())) {
        Packet p;
        ASSERT_TRUE(ParseData(frame, &p)) << Hex(frame);
        EXPECT_EQ(p.sequence, TakeDriverSequence()) << Hex(frame);
        if (p.command == 0x74) {
          Bytes slots(1 + 24 * size_t{p.data.empty() ? 0u : p.data[0]}, 0x04);
          Answer(Reply(0, p.destination, 3, 0x74, 0xFF, 0xFF, 0xFF, slots));
        } else {
          ASSERT_EQ(p.command, 0x6B) << Hex(frame);
          Answer(Reply(0, p.destination, 1, 0x6B, p.index, p.group, p.subIndex, Bytes(24, 0x04)));
        }
      }
      Advance(1);
    }
  }
  // Elements of 3:17 with a value that nobody reads again unless marked.
  void CacheElements() {
    const uint8_t periodic = kFlagPeriodic;
    const uint8_t block = kFlagPeriodic | kFlagWholeBlock;
    reads_.push_back(channel_->Read(unit_, 12, 0, 4, kValue32, periodic));
    reads_.push_back(channel_->Read(unit_, 12, 0, 1, kValue32, periodic));
    reads_.push_back(channel_->Read(unit_, 12, 1, 2, kValue32, periodic));
    reads_.push_back(channel_->Read(unit_, 12, 1, 3, kValue32, periodic));
    reads_.push_back(channel_->Read(unit_, 12, 2, 4, kValue32, periodic));
    reads_.push_back(channel_->Read(unit_, 12, 3, 0, kValue32, block));
    const std::vector<Point> first = ServeReads(5000);
    ASSERT_EQ(first.size(), 6u);
  }
  // An alarm event packet with the given records (index, group, sub-index).
  Packet Event(const std::vector<Point>& records, uint8_t reference = 0x5A) {
    Packet p = Reply(NextControllerSequence(), kController, 1, 0x8F, 0xFF, 0xFF,
                     static_cast<uint8_t>(records.size()));
    p.reference = reference;
    for (const auto& [index, group, sub] : records) {
      Bytes record(16, 0xCC);
      record[3] = static_cast<uint8_t>(index);
      record[4] = static_cast<uint8_t>(group);
      record[5] = static_cast<uint8_t>(sub);
      p.data.insert(p.data.end(), record.begin(), record.end());
    }
    return p;
  }
  // The acknowledgement the driver owes an event.
  Bytes AckFrame(uint8_t reference) {
    Packet ack = Request(TakeDriverSequence(), kController, 3, 0x8F, 0xFF, 0xFF, 0xFF, {0});
    ack.reference = reference;
    return Frame(ack);
  }
  std::vector<std::unique_ptr<hostcomm::Request>> reads_;
};

struct MarkCase {
  const char* reread;
  std::vector<Point> records;
  std::set<Point> expected;
};

TEST_F(Alarms, EventMarksTheNamedParametersOrTheirWholeBlocks) {
  const MarkCase cases[] = {
      {"0", {{12, 0, 4}, {12, 1, 2}}, {{12, 0, 4}, {12, 1, 2}}},
      {"1", {{12, 0, 4}, {12, 1, 2}}, {{12, 0, 4}, {12, 0, 1}, {12, 1, 2}, {12, 1, 3}}},
      {"0", {{12, 3, 255}}, {{12, 3, 255}}},
      {"0", {{12, 3, 0}}, {}},
      {"0", {{12, 9, 4}}, {}},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(std::string("RereadAllEventBlockParameters=") + c.reread + ", " +
                 std::to_string(c.records.size()) + " records");
    channel_.reset();
    reads_.clear();
    driverSeq_ = 17;
    OpenWithController({{"RereadAllEventBlockParameters", c.reread}});
    CacheElements();
    const Packet event = Event(c.records);
    const Bytes answer = DeliverBytes(Frame(event));
    EXPECT_EQ(Hex(answer), Hex(Concat({Ack(event.sequence), AckFrame(0x5A)})));
    const std::vector<Point> again = ServeReads(5000);
    EXPECT_EQ(std::set<Point>(again.begin(), again.end()), c.expected);
    EXPECT_EQ(again.size(), c.expected.size());
  }
}

TEST_F(Alarms, EveryEventIsAcknowledgedOnceAndCounted) {
  Open();
  const StatisticsRecord before = channel_->Statistics();
  Packet event = Event({{12, 0, 4}}, 0x33);
  EXPECT_EQ(Hex(DeliverBytes(Frame(event))), Hex(Concat({Ack(event.sequence), AckFrame(0x33)})));
  // The same packet again: only the link acknowledgement.
  EXPECT_EQ(Hex(DeliverBytes(Frame(event))), Hex(Ack(event.sequence)));
  const StatisticsRecord after = channel_->Statistics();
  EXPECT_EQ(Count(after, kStatAlarmEvents) - Count(before, kStatAlarmEvents), 1);
  EXPECT_EQ(Count(after, kStatSentPackets) - Count(before, kStatSentPackets), 1);
  EXPECT_EQ(Count(after, kStatUnrequestedPackets), Count(before, kStatUnrequestedPackets));
}

TEST_F(Alarms, RecordsBeyondTheGatheredDataAreNotApplied) {
  OpenWithController();
  CacheElements();
  // An earlier, longer event leaves its records in the message buffer.
  const Packet first = Event({{12, 2, 4}, {12, 1, 3}});
  DeliverBytes(Frame(first));
  TakeDriverSequence();
  ServeReads(5000);
  // This one claims three records but carries one.
  Packet event = Event({{12, 0, 1}});
  event.subIndex = 3;
  DeliverBytes(Frame(event));
  TakeDriverSequence();
  const std::vector<Point> again = ServeReads(5000);
  EXPECT_EQ(std::set<Point>(again.begin(), again.end()), (std::set<Point>{{12, 0, 1}}));
}

struct TextCase {
  uint8_t mode;
  std::vector<std::string> texts;  // the reception and alarm texts, in order
  std::vector<size_t> lengths;     // their data lengths
};

TEST_F(Alarms, ShowAlarmEventsTextsByTraceMode) {
  const TextCase cases[] = {
      {0,
       {"Packet from korvane: 003:017", "This message was an Alarm Event: 003:017"},
       {18 + 32 + 3, 0}},
      {1, {}, {}},
      {2, {"Alarm Event: 003:017"}, {32}},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    channel_.reset();
    Open({{"ShowAlarmEvents", "1"}});
    channel_->SetDebug(c.mode);
    DeliverBytes(Frame(Event({{12, 0, 4}, {12, 1, 2}})));
    std::vector<std::string> texts;
    std::vector<size_t> lengths;
    for (const auto& d : channel_->TakeDebug()) {
      if (d.text.rfind("Write request", 0) == 0 || d.text.rfind("Driver request", 0) == 0) continue;
      texts.push_back(d.text);
      lengths.push_back(d.data.size());
    }
    EXPECT_EQ(texts, c.texts);
    EXPECT_EQ(lengths, c.lengths);
  }
}

TEST_F(Alarms, NextRequestFollows50MsAfterTheReplyThatFollowsAnEvent) {
  OpenWithController();
  auto a = channel_->Read(unit_, 12, 0, 4, kValue32, kFlagPeriodic);
  auto b = channel_->Read(unit_, 12, 0, 1, kValue32, kFlagPeriodic);
  ExpectRequest(1, 0x6B, kController, 12, 0, 4);
  DeliverBytes(Frame(Event({})));
  TakeDriverSequence();
  // The event did not answer the request: the scheduler still waits.
  EXPECT_EQ(Hex(NextWrite(1000)), "");
  Answer(Reply(0, kController, 1, 0x6B, 12, 0, 4, Bytes(6, 0)));
  const uint32_t answered = hostcomm::Now();
  ExpectRequest(1, 0x6B, kController, 12, 0, 1);
  EXPECT_EQ(hostcomm::Now() - answered, 50u);
  // Only once: the reply after that is followed after the usual 250 ms.
  Answer(Reply(0, kController, 1, 0x6B, 12, 0, 1, Bytes(3, 0)));
  EXPECT_EQ(Hex(NextWrite(249)), "");
}

// One receive run: the frames of several packets handed over in one read.
enum class InRun { kReply, kEvent };

struct RunCase {
  const char* name;
  bool scanList;  // the outstanding request is a scan list of one point
  std::vector<InRun> run;
};

TEST_F(Alarms, ReplyStaysAnsweredWhateverElseItsReceiveRunHolds) {
  const RunCase cases[] = {
      {"reply, event", false, {InRun::kReply, InRun::kEvent}},
      {"event, reply", false, {InRun::kEvent, InRun::kReply}},
      {"reply, two events", false, {InRun::kReply, InRun::kEvent, InRun::kEvent}},
      {"scan list: reply, event", true, {InRun::kReply, InRun::kEvent}},
      {"scan list: event, reply, event", true, {InRun::kEvent, InRun::kReply, InRun::kEvent}},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    channel_.reset();
    driverSeq_ = 17;
    OpenWithController();
    const uint8_t flags = c.scanList ? kFlagScanList | kFlagPeriodic : kFlagPeriodic;
    auto asked = channel_->Read(unit_, 12, 0, 4, kValue32, flags);
    if (c.scanList) {
      ExpectRequest(1, 0x74, kController, 0xFF, 0xFF, 0xFF, {1, 12, 0, 4});
    } else {
      ExpectRequest(1, 0x6B, kController, 12, 0, 4);
    }
    auto next = channel_->Read(unit_, 7, 4, 0, kValue32, kFlagPeriodic);
    Bytes run;
    Bytes answer;
    uint8_t reference = 0x40;
    for (InRun in : c.run) {
      if (in == InRun::kReply) {
        const Bytes value = {0x00, 0x2A, 0x00, 0x00, 0x00, 0x00};
        Packet reply = c.scanList
                           ? Reply(NextControllerSequence(), kController, 3, 0x74, 0xFF, 0xFF, 0xFF,
                                   Concat({{0x01}, value}))
                           : Reply(NextControllerSequence(), kController, 1, 0x6B, 12, 0, 4, value);
        run = Concat({run, Frame(reply)});
        answer = Concat({answer, Ack(reply.sequence)});
      } else {
        // Naming a point nobody caches, so that nothing is read again.
        const Packet event = Event({{12, 9, 4}}, reference);
        run = Concat({run, Frame(event)});
        answer = Concat({answer, Ack(event.sequence), AckFrame(reference)});
        ++reference;
      }
    }
    EXPECT_EQ(Hex(DeliverBytes(run)), Hex(answer));
    const uint32_t received = hostcomm::Now();
    ExpectRequest(1, 0x6B, kController, 7, 4, 0);
    EXPECT_EQ(hostcomm::Now() - received, 50u);
    Answer(Reply(0, kController, 1, 0x6B, 7, 4, 0, Bytes(5, 0x04)));
    // Nothing is resent: the run's reply stopped the first time-out.
    ServeRequests(15000);
    EXPECT_EQ(Stat(kStatResentPackets), 0);
    EXPECT_EQ(asked->completions, 1);
    EXPECT_EQ(Result(*asked), 0);
    EXPECT_EQ(next->completions, 1);
    EXPECT_EQ(Result(*next), 0);
  }
}

// What goes out between a request and its resends; the resends are the
// request itself all the same.
struct BetweenCase {
  const char* name;
  bool scanList;
  int events;      // alarm events in one run
  bool unasked;    // a reply to a read nobody sent
  bool stopOther;  // the other unit stopped, with its scan-list delete
};

TEST_F(Alarms, ResendsCarryTheOutstandingRequestWhateverWentOutSinceIt) {
  const BetweenCase cases[] = {
      {"two alarm events in one run", false, 2, false, false},
      {"an alarm event while a scan list is outstanding", true, 1, false, false},
      {"a reply nobody asked for", false, 0, true, false},
      {"the scan-list delete of a unit stopped", false, 0, false, true},
  };
  constexpr Address kOther{3, 18};
  for (const BetweenCase& c : cases) {
    SCOPED_TRACE(c.name);
    channel_.reset();
    driverSeq_ = 17;
    Open({{"ScanListDeleteAtShutDown", "1"}, {"SleepAtShutDown", "0"}});
    unit_ = TakeUnit("3:17", kController);
    const int16_t other = TakeUnit("3:18", kOther);
    ExpireUnitBlocks();
    const uint8_t flags = c.scanList ? kFlagScanList | kFlagPeriodic : kFlagPeriodic;
    auto read = channel_->Read(unit_, 12, 0, 4, kValue32, flags);
    Bytes request;
    const uint8_t seq = TakeDriverSequence();
    if (c.scanList) {
      request = Frame(Request(seq, kController, 1, 0x74, 0xFF, 0xFF, 0xFF, {1, 12, 0, 4}));
    } else {
      request = Frame(Request(seq, kController, 1, 0x6B, 12, 0, 4));
    }
    EXPECT_EQ(Hex(NextWrite()), Hex(request));
    const uint32_t at = hostcomm::Now();
    Bytes run;
    Bytes answer;
    for (int i = 0; i < c.events; ++i) {
      const uint8_t reference = static_cast<uint8_t>(0x60 + i);
      const Packet event = Event({{12, 9, 4}}, reference);
      run = Concat({run, Frame(event)});
      answer = Concat({answer, Ack(event.sequence), AckFrame(reference)});
    }
    if (c.unasked) {
      const Packet reply =
          Reply(NextControllerSequence(), kController, 1, 0x6B, 7, 3, 0, Bytes(5, 0x04));
      run = Concat({run, Frame(reply)});
      answer = Concat({answer, Ack(reply.sequence)});
    }
    if (!run.empty()) {
      EXPECT_EQ(Hex(DeliverBytes(run)), Hex(answer));
    }
    if (c.stopOther) {
      auto stop = channel_->Make(kCmdStopUnit);
      stop->dcb.unit = other;
      channel_->Submit(*stop);
      Packet drop = Request(TakeDriverSequence(), kOther, 0, 0x8B, 0x37, 0xFE, 0xFF);
      drop.sourceFlag = true;
      EXPECT_EQ(Hex(Written()), Hex(Frame(drop)));
      EXPECT_EQ(stop->completions, 1);
    }
    EXPECT_EQ(Hex(NextWrite()), Hex(request));
    EXPECT_EQ(hostcomm::Now(), at + 5000);
    EXPECT_EQ(Hex(NextWrite()), Hex(request));
    EXPECT_EQ(hostcomm::Now(), at + 10000);
    // The reply to the second resend ends the sequence.
    const Bytes value = {0x00, 0x2A, 0x00, 0x00, 0x00, 0x00};
    if (c.scanList) {
      Answer(Reply(0, kController, 3, 0x74, 0xFF, 0xFF, 0xFF, Concat({{0x01}, value})));
    } else {
      Answer(Reply(0, kController, 1, 0x6B, 12, 0, 4, value));
    }
    ServeRequests(15000);
    EXPECT_EQ(Stat(kStatResentPackets), 2);
    EXPECT_EQ(read->completions, 1);
    EXPECT_EQ(Result(*read), 0);
  }
}

class UndefinedPoints : public Alarms {
 protected:
  // The debug texts that begin "Undefined Point".
  std::vector<hostcomm::Channel::DebugText> Reports() {
    std::vector<hostcomm::Channel::DebugText> found;
    for (auto& d : channel_->TakeDebug()) {
      if (d.text.rfind("Undefined Point", 0) == 0) found.push_back(d);
    }
    return found;
  }
};

const char kHint[] =
    "\n(one or more of these points were undefined, set TagDebugMode=1 and MaxPending=5 in the "
    "[KORVANE] section)";

TEST_F(UndefinedPoints, OneByteReplyToAScanListNamesEveryPoint) {
  OpenWithController();
  channel_->SetDebug(2);
  const uint8_t scan = kFlagScanList | kFlagPeriodic;
  auto c = channel_->Read(unit_, 7, 4, 0, kValue32, scan);
  auto b = channel_->Read(unit_, 12, 0, 2, kValue32, scan);
  auto a = channel_->Read(unit_, 12, 0, 1, kValue32, scan);
  const uint8_t seq =
      ExpectRequest(1, 0x74, kController, 0xFF, 0xFF, 0xFF, {3, 12, 0, 1, 12, 0, 2, 7, 4, 0});
  Answer(Reply(0, kController, 3, 0x74, 0xFF, 0xFF, 0xFF, {0x01}));
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, std::string("Undefined Point: 003:017/AB01.1/AB01.2/[7]05.0") + kHint);
  // With the request that the error answers.
  EXPECT_EQ(Hex(reports[0].data), Hex(Frame(Request(seq, kController, 1, 0x74, 0xFF, 0xFF, 0xFF,
                                                    {3, 12, 0, 1, 12, 0, 2, 7, 4, 0}))));
}

TEST_F(UndefinedPoints, OneByteReplyToASingleReadOrAScanListOfOneHasNoHint) {
  OpenWithController();
  channel_->SetDebug(2);
  auto single = channel_->Read(unit_, 7, 4, 0, kValue32, kFlagPeriodic);
  ExpectRequest(1, 0x6B, kController, 7, 4, 0);
  Answer(Reply(0, kController, 1, 0x6B, 7, 4, 0, {0x01}));
  auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Undefined Point: 003:017/[7]05.0");

  auto one = channel_->Read(unit_, 12, 0, 2, kValue32, kFlagScanList | kFlagPeriodic);
  ExpectRequest(1, 0x74, kController, 0xFF, 0xFF, 0xFF, {1, 12, 0, 2});
  Answer(Reply(0, kController, 3, 0x74, 0xFF, 0xFF, 0xFF, {0x01}));
  reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, "Undefined Point: 003:017/AB01.2");
}

TEST_F(UndefinedPoints, ReportCarriesTheRequestThoughAnEventWasAcknowledgedSince) {
  OpenWithController();
  channel_->SetDebug(2);
  auto single = channel_->Read(unit_, 7, 4, 0, kValue32, kFlagPeriodic);
  const uint8_t seq = ExpectRequest(1, 0x6B, kController, 7, 4, 0);
  const Packet event = Event({{12, 9, 4}}, 0x11);
  EXPECT_EQ(Hex(DeliverBytes(Frame(event))), Hex(Concat({Ack(event.sequence), AckFrame(0x11)})));
  Answer(Reply(0, kController, 1, 0x6B, 7, 4, 0, {0x01}));
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(Hex(reports[0].data), Hex(Frame(Request(seq, kController, 1, 0x6B, 7, 4, 0))));
}

TEST_F(UndefinedPoints, ReportIsCutAt800Bytes) {
  OpenWithController();
  channel_->SetDebug(2);
  std::vector<std::unique_ptr<hostcomm::Request>> reads;
  for (int s = 35; s >= 0; --s) {
    reads.push_back(channel_->Read(unit_, 20, 0, static_cast<uint8_t>(s), kValue32,
                                   kFlagScanList | kFlagPeriodic));
  }
  std::string full = "Undefined Point: 003:017";
  for (int s = 0; s < 36; ++s) full += "/ABCDEFGHIJKLMNO01." + std::to_string(s);
  full += kHint;
  ASSERT_GT(full.size(), 799u);
  Packet sent;
  ASSERT_TRUE(ParseData(NextWrite(), &sent));
  EXPECT_EQ(sent.command, 0x74);
  EXPECT_EQ(sent.data.size(), 1u + 3 * 36);
  TakeDriverSequence();
  Answer(Reply(0, kController, 3, 0x74, 0xFF, 0xFF, 0xFF, {0x01}));
  const auto reports = Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].text, full.substr(0, 799));
}

TEST_F(UndefinedPoints, OtherModesGetNoReport) {
  for (uint8_t mode : {0, 1, 3}) {
    SCOPED_TRACE(static_cast<int>(mode));
    channel_.reset();
    driverSeq_ = 17;
    OpenWithController();
    channel_->SetDebug(mode);
    auto single = channel_->Read(unit_, 7, 4, 0, kValue32, kFlagPeriodic);
    ExpectRequest(1, 0x6B, kController, 7, 4, 0);
    Answer(Reply(0, kController, 1, 0x6B, 7, 4, 0, {0x01}));
    EXPECT_TRUE(Reports().empty());
  }
}

}  // namespace
}  // namespace bus
