// Each request, written out as the driver would send it, and the exact bytes
// the addressed unit answers with: its link acknowledgement, then its reply.
#include <gtest/gtest.h>

#include "korvane_sim/frame_codec.h"
#include "korvane_sim/packet.h"
#include "sim_fixture.h"
#include "support/hex.h"

using namespace korvane_sim;

namespace {

struct Exchange {
  const char* what;
  const char* request;
  const char* answer;
};

// Requests from 0:10 with the destination flag set; replies to 0:10 from the
// unit with its source flag set, mode 3, the request's command and address
// fields echoed, sequence 17 (the first packet of a fresh simulator).
const Exchange kExchanges[] = {
    {"read one parameter", "10 1F 02 11 0D 41 00 85 80 0A 00 00 01 6B 80 0C 00 00 B6 10 17",
     "10 1F 06 11 17 10 17 10 1F 02 11 15 41 00 0A 00 85 80 00 03 6B 80 0C 00 00 00 00 00 00 B0 02 "
     "00 00 1E 10 17"},
    {"read a whole block", "10 1F 02 12 0D 41 00 85 80 0A 00 00 01 6B 80 0C 01 FF 4B 10 17",
     "10 1F 06 12 14 10 17 10 1F 02 11 1D 41 00 0A 00 85 80 00 03 6B 80 0C 01 FF 00 00 00 00 00 00 "
     "00 00 00 00 00 00 01 00 00 00 5B 10 17"},
    {"three data bytes: length byte 0x10 doubled",
     "10 1F 02 13 0D 41 00 85 80 0A 00 00 01 6B 80 03 00 01 BA 10 17",
     "10 1F 06 13 15 10 17 10 1F 02 11 10 10 41 00 0A 00 85 80 00 03 6B 80 03 00 01 14 86 01 34 10 "
     "17"},
    {"sub-index the index lacks", "10 1F 02 14 0D 41 00 85 80 0A 00 00 01 6B 80 0C 00 07 B4 10 17",
     "10 1F 06 14 12 10 17 10 1F 02 11 0E 41 00 0A 00 85 80 00 03 6B 80 0C 00 07 00 B0 10 17"},
    {"group beyond the unit's groups",
     "10 1F 02 15 0D 41 00 85 80 0A 00 00 01 6B 80 0C 02 00 B0 10 17",
     "10 1F 06 15 13 10 17 10 1F 02 11 0E 41 00 0A 00 85 80 00 03 6B 80 0C 02 00 00 B5 10 17"},
    {"index the database lacks", "10 1F 02 16 0D 41 00 85 80 0A 00 00 01 6B 80 63 00 00 DE 10 17",
     "10 1F 06 16 10 10 10 17 10 1F 02 11 0E 41 00 0A 00 85 80 00 03 6B 80 63 00 00 00 D8 10 17"},
    {"unit block", "10 1F 02 17 0D 41 00 85 80 0A 00 00 01 72 80 FF FF FF 5A 10 17",
     "10 1F 06 17 11 10 17 10 1F 02 11 24 41 00 0A 00 85 80 00 03 72 80 FF FF FF 4B 56 2D 31 30 30 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 53 00 00 00 25 10 17"},
    {"unit block of a g unit", "10 1F 02 18 0D FD 00 85 81 0A 00 00 01 72 80 01 FF FF 16 10 17",
     "10 1F 06 18 1E 10 17 10 1F 02 11 24 FD 00 0A 00 85 81 00 03 72 80 01 FF FF 47 2D 55 4E 49 54 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 58 10 17"},
    {"unit block with the other unit kind's index",
     "10 1F 02 19 0D 41 00 85 80 0A 00 00 01 72 80 01 FF FF AA 10 17",
     "10 1F 06 19 1F 10 17 10 1F 02 11 0E 41 00 0A 00 85 80 00 03 72 80 01 FF FF 00 A3 10 17"},
    {"g unit asked with the plain variant",
     "10 1F 02 1A 0D 41 00 85 81 0A 00 00 01 6B 80 0C 00 00 BC 10 17", "10 1F 06 1A 1C 10 17"},
    {"scan list",
     "10 1F 02 1B 17 41 00 85 80 0A 00 00 01 74 80 FF FF FF 03 0C 00 00 03 00 01 0C 01 01 4B 10 17",
     "10 1F 06 1B 1D 10 17 10 1F 02 11 1F 41 00 0A 00 85 80 00 03 74 80 FF FF FF 00 00 00 00 00 B0 "
     "02 00 00 14 86 01 00 00 00 00 01 00 6A 10 17"},
    {"scan list with an undefined slot",
     "10 1F 02 1C 14 41 00 85 80 0A 00 00 01 74 80 FF FF FF 02 0C 00 00 0C 00 09 45 10 17",
     "10 1F 06 1C 1A 10 17 10 1F 02 11 0E 41 00 0A 00 85 80 00 03 74 80 FF FF FF 00 5B 10 17"},
    {"scan list shorter than its count",
     "10 1F 02 1D 14 41 00 85 80 0A 00 00 01 74 80 FF FF FF 03 0C 00 00 03 00 01 42 10 17",
     "10 1F 06 1D 1B 10 17 10 1F 02 11 0E 41 00 0A 00 85 80 00 03 74 80 FF FF FF 00 5B 10 17"},
    {"write one parameter",
     "10 1F 02 1E 10 10 41 00 85 80 0A 00 00 00 8B 80 03 00 01 14 5A 00 05 10 17",
     "10 1F 06 1E 18 10 17 10 1F 02 11 0D 41 00 0A 00 85 80 00 03 8B 80 03 00 01 5A 10 17"},
    {"write to an undefined point",
     "10 1F 02 1F 15 41 00 85 80 0A 00 00 00 8B 80 0C 05 00 00 00 00 00 00 00 00 00 44 10 17",
     "10 1F 06 1F 19 10 17 10 1F 02 11 0E 41 00 0A 00 85 80 00 03 8B 80 0C 05 00 00 52 10 17"},
    {"scan-list delete", "10 1F 02 20 0D 41 00 85 80 0A 00 00 00 8B 80 37 FE FF 5C 10 17",
     "10 1F 06 20 26 10 17 10 1F 02 11 0D 41 00 0A 00 85 80 00 03 8B 80 37 FE FF 6E 10 17"},
    {"unit-block write",
     "10 1F 02 21 12 41 00 85 80 0A 00 00 00 92 80 FF FF FF 00 60 00 00 00 F2 10 17",
     "10 1F 06 21 27 10 17 10 1F 02 11 0D 41 00 0A 00 85 80 00 03 92 80 FF FF FF BE 10 17"},
    {"unit nobody has", "10 1F 02 22 0D 41 00 09 81 0A 00 00 01 6B 80 0C 00 00 08 10 17", ""},
    {"reply over two packets", "10 1F 02 23 0D 41 00 85 80 0A 00 00 01 6B 80 14 00 FF 63 10 17",
     "10 1F 06 23 25 10 17 10 1F 02 11 7C 41 00 0A 00 85 80 00 03 6B 81 14 00 FF 66 69 72 73 74 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
     "00 00 00 00 00 00 00 00 00 6C 61 73 27 10 17 10 1F 02 12 1C 41 00 0A 00 85 80 00 03 6B 00 14 "
     "00 FF 74 00 00 00 00 00 00 00 00 00 00 00 00 00 00 B5 10 17"},
    {"unsupported command", "10 1F 02 24 0D 41 00 85 80 0A 00 00 01 61 80 0C 00 00 89 10 17",
     "10 1F 06 24 22 10 17"},
};

TEST(SimRequests, EachRequestGetsItsExactAnswer) {
  for (const Exchange& e : kExchanges) {
    SimLine line;
    EXPECT_EQ(line.Send(e.request), e.answer) << e.what;
  }
}

TEST(SimRequests, AnswersRepeatedRequestsAgainWithFreshSequenceNumbers) {
  // A resent request keeps its sequence number; the unit answers every copy.
  SimLine line;
  const std::string request = "10 1F 02 11 0D 41 00 85 80 0A 00 00 01 6B 80 0C 00 00 B6 10 17";
  line.Send(request);
  EXPECT_EQ(
      line.Send(request),
      "10 1F 06 11 17 10 17 "
      "10 1F 02 12 15 41 00 0A 00 85 80 00 03 6B 80 0C 00 00 00 00 00 00 B0 02 00 00 1D 10 17");
}

TEST(SimRequests, SequenceNumbersPerLineOrPerUnit) {
  const auto replySequences = [](const std::string& extra) {
    SimLine line(SmallConfig(extra));
    std::vector<int> sequences;
    // 1:5, then 3:5g, then 1:5 again.
    for (const Exchange* e : {&kExchanges[0], &kExchanges[7], &kExchanges[0]}) {
      FrameDecoder decoder;
      for (const ReceivedFrame& f : decoder.Feed(FromHex(line.Send(e->request)))) {
        const ParsedBody parsed = ParseBody(f.body);
        if (const auto* p = std::get_if<Packet>(&parsed)) sequences.push_back(p->sequence);
      }
    }
    return sequences;
  };
  EXPECT_EQ(replySequences(""), (std::vector<int>{17, 18, 19}));
  EXPECT_EQ(replySequences("\"sequencePerUnit\": true,"), (std::vector<int>{17, 17, 18}));
}

TEST(SimRequests, SequenceNumbersWrapTo17) {
  SimLine line;
  const std::string request = kExchanges[0].request;
  std::string last;
  for (int i = 0; i < 240; ++i) last = line.Send(request);
  // The 239th reply carries 255, the 240th 17 again.
  EXPECT_EQ(last.substr(21, 11), "10 1F 02 11");
}

TEST(SimRequests, WriteIsStoredAndReadBack) {
  SimLine line;
  // 3.0.1 := attribute 0x14 (minutes), 90 = 01:30
  line.Send("10 1F 02 1E 10 10 41 00 85 80 0A 00 00 00 8B 80 03 00 01 14 5A 00 05 10 17");
  EXPECT_EQ(Hex(*line.sim.Record({1, 5}, {3, 0, 1})), "14 5A 00");
  EXPECT_EQ(*line.sim.Value({1, 5}, {3, 0, 1}), "01:30");
  EXPECT_EQ(line.sim.Counters({1, 5})->writesApplied, 1u);
}

TEST(SimRequests, RestartAnswersAsANewSimulator) {
  // A write, a sequence number and counters moved on, and half a frame.
  SimLine line;
  const std::string before = line.sim.Value({1, 5}, {3, 0, 1}).value();
  line.Send("10 1F 02 1E 10 10 41 00 85 80 0A 00 00 00 8B 80 03 00 01 14 5A 00 05 10 17");
  line.Send(kExchanges[0].request);
  line.Send("10 1F 02 11 0D 41");
  ASSERT_NE(*line.sim.Value({1, 5}, {3, 0, 1}), before);
  line.sim.Restart();
  EXPECT_EQ(*line.sim.Value({1, 5}, {3, 0, 1}), before);
  EXPECT_EQ(line.sim.Counters({1, 5})->writesApplied, 0u);
  EXPECT_EQ(line.sim.line().framesIn, 0u);
  for (const Exchange& e : kExchanges) {
    SimLine fresh;
    fresh.Send(e.request);
    line.sim.Restart();
    EXPECT_EQ(line.Send(e.request), e.answer) << e.what;
    EXPECT_EQ(line.sim.CountersText(), fresh.sim.CountersText()) << e.what;
  }
}

TEST(SimRequests, UnitBlockWriteGoesToTheOnlyParameterOfThatSize) {
  SimLine line;
  line.Send("10 1F 02 21 12 41 00 85 80 0A 00 00 00 92 80 FF FF FF 00 60 00 00 00 F2 10 17");
  EXPECT_EQ(Hex(*line.sim.Record({1, 5}, {128, 255, 1})), "00 60 00 00 00");
  EXPECT_EQ(*line.sim.Value({1, 5}, {128, 255, 0}), "\"KV-100\"");
}

TEST(SimRequests, UnitBlockWriteGoesToTheFirstParameterOfItsLengthOrIsCountedUnplaced) {
  // Index 128: an 18-byte text, two 5-byte records (a number, then a date)
  // and a 3-byte number; a block of 31 bytes.
  const Database db = Database::FromRows(
      {{"0x800000", "UNIT%u.%u"}, {"0x800133", ""}, {"0x800291", ""}, {"0x800353", ""}});
  const struct {
    const char* what;
    Bytes data;
    uint8_t placedAt;  // sub-index, 255 the whole block, 0 nowhere
  } cases[] = {{"5 bytes: the number, not the date", {0x00, 0x60, 0x02, 0x00, 0x00}, 1},
               {"3 bytes", {0x04, 0x2A, 0x00}, 3},
               {"the whole block", Bytes(31, 0x33), 255},
               {"7 bytes fit no parameter", Bytes(7, 0x77), 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Simulator sim(ParseConfig(R"({"database": "unused.dbf", "driverAddress": "0:10",
                                  "units": [{"address": "1:5", "points": {
                                    "128.255.0": "KV-100", "128.255.1": 2.6}}]})",
                              "."),
                  db);
    const Address unit{1, 5};
    const Bytes before = *sim.Record(unit, {128, 255, 255});
    Packet write;
    write.sequence = 0x21;
    write.destination = unit;
    write.destinationFlag = true;
    write.source = {0, 10};
    write.command = command::kWriteUnitBlock;
    write.index = 0xFF;
    write.group = 0xFF;
    write.subIndex = 0xFF;
    write.data = c.data;
    sim.Receive(EncodeFrame(write), SimTime(0));
    std::vector<uint8_t> out;
    for (const auto& chunk : sim.TakeOutput(SimTime(0)))
      out.insert(out.end(), chunk.begin(), chunk.end());
    // Acknowledged with an empty reply whatever became of the data.
    EXPECT_EQ(
        Hex(out),
        "10 1F 06 21 27 10 17 10 1F 02 11 0D 41 00 0A 00 85 80 00 03 92 80 FF FF FF BE 10 17");
    const UnitCounters& counters = *sim.Counters(unit);
    EXPECT_EQ(counters.writesApplied, c.placedAt != 0 ? 1u : 0u);
    EXPECT_EQ(counters.unitBlockWritesUnplaced, c.placedAt != 0 ? 0u : 1u);
    if (c.placedAt != 0) {
      EXPECT_EQ(Hex(*sim.Record(unit, {128, 255, c.placedAt})), Hex(c.data));
    } else {
      EXPECT_EQ(Hex(*sim.Record(unit, {128, 255, 255})), Hex(before));
      EXPECT_NE(sim.CountersText().find("unit-block writes unplaced 1"), std::string::npos);
    }
    if (c.placedAt == 1) {
      EXPECT_EQ(Hex(*sim.Record(unit, {128, 255, 2})),
                Hex(Bytes(before.begin() + 23, before.begin() + 28)));
    }
  }
}

TEST(SimRequests, CountsWhatTheUnitsReceive) {
  SimLine line;
  for (const Exchange& e : kExchanges) line.Send(e.request);
  const UnitCounters& c = *line.sim.Counters({1, 5});
  EXPECT_EQ(c.requests.at(command::kReadOne), 7u);
  EXPECT_EQ(c.requests.at(command::kScanList), 3u);
  EXPECT_EQ(c.undefinedReplies, 7u);
  EXPECT_EQ(c.scanListDeletes, 1u);
  EXPECT_EQ(c.unsupportedCommands, 1u);
  EXPECT_EQ(line.sim.Counters({3, 5})->variantMismatches, 1u);
  EXPECT_EQ(line.sim.line().unknownAddress, 1u);
}

}  // namespace
