// The data output in its three forms, rendered from the same records; the
// debug texts with direction and hex; the watch table's escapes.
#include "output/output.h"

#include <gtest/gtest.h>
#include <hostcomm/host.h>

#include <chrono>
#include <sstream>

#include "cli/port_address.h"
#include "modes/watch_table.h"
#include "output/debug_output.h"
#include "output/result_codes.h"
#include "output/utc_time.h"

namespace poll {
namespace {

Json ReadRecord() {
  return Json{{"time", "2025-03-05T14:03:05.123Z"},
              {"op", "read"},
              {"unit", "1:5"},
              {"point", "AB1.2"},
              {"type", "real"},
              {"value", 21.5},
              {"status", "ok"},
              {"result", 0},
              {"hostResult", 0},
              {"meaning", "success"},
              {"ms", 1012}};
}

TEST(DataOutput, JsonIsOneObjectALine) {
  std::ostringstream s;
  Output out(Format::Json, s);
  out.Emit(ReadRecord());
  out.Emit(Json{{"op", "wait"}, {"text", "two\nlines"}});
  const std::string all = s.str();
  EXPECT_EQ(Json::parse(all.substr(0, all.find('\n'))), ReadRecord());
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 2);
}

TEST(DataOutput, TextLine) {
  EXPECT_EQ(Output::TextLine(ReadRecord()),
            "2025-03-05T14:03:05.123Z read 1:5 AB1.2 real = 21.5 ok 1012 ms");
  Json failed = ReadRecord();
  failed.erase("value");
  failed["status"] = "failed";
  failed["result"] = 21;
  failed["meaning"] = ResultMeaning(21);
  EXPECT_EQ(Output::TextLine(failed),
            "2025-03-05T14:03:05.123Z read 1:5 AB1.2 real failed result 21 (no reply after the "
            "allowed resends) 1012 ms");
  Json stats = {{"time", "T"},
                {"op", "stats"},
                {"status", "ok"},
                {"statistics", Json::array({{{"name", "DCB Requests"}, {"value", 3}}})}};
  EXPECT_EQ(Output::TextLine(stats), "T stats ok\n  DCB Requests          3");
}

TEST(DataOutput, CsvQuotesAndOneRowPerCounter) {
  std::ostringstream s;
  Output out(Format::Csv, s);
  Json text = ReadRecord();
  text["value"] = "a,\"b\"";
  out.Emit(text);
  out.Emit(Json{{"time", "T"},
                {"op", "stats"},
                {"status", "ok"},
                {"statistics", Json::array({{{"name", "DCB Requests"}, {"value", 3}},
                                            {{"name", "n/a"}, {"value", 0}}})}});
  EXPECT_EQ(s.str(),
            "time,op,unit,point,type,value,status,result,hostResult,meaning,ms,detail\n"
            "2025-03-05T14:03:05.123Z,read,1:5,AB1.2,real,\"a,\"\"b\"\"\",ok,0,0,success,1012,\n"
            "T,stats,,,,,ok,,,,,\n"
            "T,statistic,,DCB Requests,,3,ok,,,,,\n"
            "T,statistic,,n/a,,0,ok,,,,,\n");
}

// A controller's 16-byte text is whatever the unit holds: ESC sequences,
// a line end that would forge a result line, a formula for a spreadsheet.
// Text lines show control bytes escaped; CSV text cells that begin with
// = + - @ (or a tab or line end) get a leading ' so a spreadsheet takes them
// as text, while numbers, negative ones too, stay numbers.
TEST(HostileText, ControlBytesAreEscapedInTextLines) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"x\nFAKE = 99 ok", "x\\nFAKE = 99 ok"},
      {"a\tb\rc\\d", "a\\tb\\rc\\\\d"},
      {"Nord\xc3\xa9\x7f", "Nord\xc3\xa9\\x7F"},  // UTF-8 stays, DEL does not
      {"\xc2\x9b"
       "2J \xff",
       "\\xC2\\x9B2J \\xFF"},  // C1 CSI, a stray byte
  };
  for (const auto& c : cases) {
    Json r = ReadRecord();
    r["type"] = "text";
    r["value"] = c.text;
    const std::string line = Output::TextLine(r);
    EXPECT_EQ(line, std::string("2025-03-05T14:03:05.123Z read 1:5 AB1.2 text = ") + c.shown +
                        " ok 1012 ms");
    EXPECT_EQ(line.find_first_of("\n\r\x1b\x07"), std::string::npos) << line;
  }
}

TEST(HostileText, CsvTextCellsThatLookLikeFormulasAreKeptText) {
  const struct {
    Json value;
    const char* cell;
  } cases[] = {
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"+1+2", "\"'+1+2\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1)", "\"'@SUM(A1)\""},
      {"\tcmd", "\"'\tcmd\""},
      {"a=b", "a=b"},
      {-21.5, "-21.5"},
      {-3, "-3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Output::CsvCell(c.value), c.cell) << c.value.dump();
    Json r = ReadRecord();
    r["value"] = c.value;
    const std::string row = Output::CsvLines(r);
    EXPECT_NE(row.find(",real," + std::string(c.cell) + ",ok,"), std::string::npos) << row;
  }
  Json r = ReadRecord();
  r["ms"] = -1;
  r["meaning"] = "-x";
  EXPECT_EQ(Output::CsvLines(r),
            "2025-03-05T14:03:05.123Z,read,1:5,AB1.2,real,21.5,ok,0,0,\"'-x\",-1,");
}

TEST(DataOutput, UtcStamps) {
  using namespace std::chrono;
  // 5 March 2009 14:03:05.007 UTC
  system_clock::time_point t{seconds{1236261785} + milliseconds{7}};
  EXPECT_EQ(FormatUtc(t), "2009-03-05T14:03:05.007Z");
  EXPECT_EQ(FormatUtc(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
}

TEST(ResultCodes, EveryDriverCodeHasItsMeaning) {
  struct {
    int32_t code;
    const char* words;
  } cases[] = {
      {0, "success"},
      {9, "database was not loaded"},
      {15, "not supported"},
      {16, "timer"},
      {17, "128 channel slots"},
      {18, "channel"},
      {19, "not waiting"},
      {20, "fewer bytes"},
      {21, "no reply"},
      {22, "bad unit"},
      {23, "off-line"},
      {26, "no free entry"},
      {30, "last request failed"},
      {32, "TagDebugMode"},
      {34, "receive function"},
      {36, "write conversion"},
      {257, "out of memory"},
      {5, "buffer"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(ResultMeaning(c.code).find(c.words), std::string::npos)
        << c.code << ": " << ResultMeaning(c.code);
  }
  EXPECT_NE(ResultMeaning(0x7777).find("port"), std::string::npos);
  EXPECT_EQ(HostResultMeaning(8194), "given back by the driver without completion");
  EXPECT_EQ(HostResultMeaning(8200), "completed with an error");
}

// The result of a channel's open is the port library's code unless the
// driver's open set it itself: 0x101 there is an unknown kind of port, not
// the requests' "out of memory", which shares its number.
TEST(ResultCodes, AnOpenResultIsReadAsThePortLibrarysCode) {
  const struct {
    int32_t code;
    const char* words;
  } cases[] = {
      {hostcomm::kPortUnknownKind, "port error: unknown kind of port"},
      {hostcomm::kPortOpenFailed, "port error: the device or connection could not be opened"},
      {9, "unit-type database was not loaded"},
      {17, "128 channel slots"},
      {34, "receive function"},
      {0x7777, "port"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(OpenResultMeaning(c.code).find(c.words), std::string::npos)
        << c.code << ": " << OpenResultMeaning(c.code);
  }
  EXPECT_EQ(OpenResultMeaning(257).find("memory"), std::string::npos);
}

TEST(DebugTexts, DirectionAndHex) {
  struct {
    const char* text;
    const char* direction;
  } cases[] = {
      {"Write request to: 001:005", "out"},
      {"Driver request to: 001:005", "out"},
      {"Packet from korvane: 001:005", "in"},
      {"Read error: 001:005", "in"},
      {"Alarm Event: 003:017", "in"},
      {"This message was an Alarm Event: 003:017", "in"},
      {"Added to Cache 001:005 (12/0.1)", "--"},
      {"Undefined Point: 003:017/AB01.1", "--"},
  };
  for (const auto& c : cases) EXPECT_STREQ(DirectionName(DirectionOf(c.text)), c.direction);
  EXPECT_EQ(DebugTextLine("T", "Driver request to: 001:005", {0x10, 0x1F, 0x06}),
            "T out Driver request to: 001:005 | 10 1F 06");
  EXPECT_EQ(DebugTextLine("T", "Undefined Point: 003:017/[7]05.0\n(hint)", {}),
            "T -- Undefined Point: 003:017/[7]05.0 (hint)");
  Json r = DebugRecord("T", "Read error: 001:005", {0xAB});
  EXPECT_EQ(r["direction"], "in");
  EXPECT_EQ(r["data"], "AB");
  EXPECT_EQ(AlarmEventUnit("Alarm Event: 003:017"), "003:017");
  EXPECT_EQ(AlarmEventUnit("This message was an Alarm Event: 003:017"), "003:017");
  EXPECT_EQ(AlarmEventUnit("Read error: 003:017"), std::nullopt);
}

std::string LineText(const ScreenLine& line) {
  std::string text;
  for (const auto& span : line) text += span.text;
  return text;
}

WatchFrame ThirtyPoints() {
  WatchFrame frame;
  frame.title = "sim";
  frame.refresh = 2;
  for (int i = 0; i < 30; ++i) {
    frame.rows.push_back({"1:5", "SP" + std::to_string(i / 6 + 1) + "." + std::to_string(i % 6),
                          "number", std::to_string(i), "ok", 0, 400, false, ""});
  }
  frame.rows[3].changed = true;
  frame.rows[4].status = "failed";
  frame.rows[4].result = 21;
  frame.statistics = {{"DCB Requests", 4},
                      {"Sent KorVane packets", 30},
                      {"Cache hits", 2},
                      {"Cache hit rate (%)", 67},
                      {"Alarm Events", 1}};
  return frame;
}

TEST(WatchTable, FitsTheWindowAndScrolls) {
  struct {
    int rows, columns;
    size_t scroll;
    size_t firstShown, shown;
    const char* footerEnd;
  } cases[] = {
      {24, 80, 0, 0, 21, "rows 1-21/30  q quits"},
      {24, 80, 5, 5, 21, "rows 6-26/30  q quits"},
      {24, 80, 99, 9, 21, "rows 10-30/30  q quits"},  // clamped
      {15, 60, 0, 0, 12, "rows 1-12/30  q quits"},
      {40, 80, 7, 0, 37, "rows 1-30/30  q quits"},  // everything fits: no scrolling
  };
  for (const auto& c : cases) {
    WatchLayout layout = LayOutWatch(ThirtyPoints(), c.rows, c.columns, c.scroll);
    ASSERT_EQ(layout.lines.size(), static_cast<size_t>(c.rows));
    for (const auto& line : layout.lines) EXPECT_LE(LineText(line).size(), size_t(c.columns));
    EXPECT_EQ(layout.bodyShown, c.shown);
    EXPECT_EQ(layout.scroll, c.firstShown);
    EXPECT_EQ(LineText(layout.lines[0]), "korvane-poll  refresh 2  sim");
    EXPECT_EQ(LineText(layout.lines[1]).rfind("  unit  point  type    value  result", 0), 0u);
    // The first body line is the point at the scroll position.
    EXPECT_NE(LineText(layout.lines[2]).find(ThirtyPoints().rows[c.firstShown].point + " "),
              std::string::npos);
    const std::string footer = LineText(layout.lines.back());
    EXPECT_EQ(footer.size(), size_t(c.columns - 1));
    EXPECT_EQ(footer.substr(footer.size() - std::string(c.footerEnd).size()), c.footerEnd)
        << footer;
    EXPECT_EQ(footer.rfind("DCB 4  sent 30", 0), 0u) << footer;
  }
}

TEST(WatchTable, MarksChangesAndFailures) {
  WatchLayout layout = LayOutWatch(ThirtyPoints(), 24, 80, 0);
  const ScreenLine& changed = layout.lines[2 + 3];
  EXPECT_EQ(LineText(changed).rfind("* 1:5   SP1.3  number  3", 0), 0u) << LineText(changed);
  bool reversed = false;
  for (const auto& span : changed) reversed = reversed || span.tone == Tone::Changed;
  EXPECT_TRUE(reversed);
  const ScreenLine& failed = layout.lines[2 + 4];
  EXPECT_NE(LineText(failed).find("failed 21"), std::string::npos);
  bool bad = false;
  for (const auto& span : failed) bad = bad || (span.tone == Tone::Bad && span.text.find("21"));
  EXPECT_TRUE(bad);
  EXPECT_NE(LineText(layout.lines[2]).find("0.4 s"), std::string::npos);
  EXPECT_EQ(FormatAge(61000), "1m01s");
}

TEST(WatchTable, FailedAndStaleRowsSayWhy) {
  WatchFrame frame = ThirtyPoints();
  frame.rows[4].meaning = ResultMeaning(21);
  frame.rows[5].status = "stale";
  frame.rows[5].ageMs = 26000;
  frame.rows[5].meaning = "port tcp:127.0.0.1:20700 not connected";
  const WatchLayout layout = LayOutWatch(frame, 24, 120, 0);
  EXPECT_EQ(LineText(layout.lines[2 + 4]),
            "  1:5   SP1.4  number  4      failed 21     0.4 s  " + ResultMeaning(21));
  const ScreenLine& stale = layout.lines[2 + 5];
  EXPECT_EQ(LineText(stale),
            "  1:5   SP1.5  number  5      stale         26.0 s port tcp:127.0.0.1:20700 not "
            "connected");
  EXPECT_EQ(stale[3].tone, Tone::Bad);
  // An ok row says nothing more.
  EXPECT_EQ(LineText(layout.lines[2]), "  1:5   SP1.0  number  0      ok            0.4 s");
}

TEST(WatchTable, StatisticsBlockAndPaneShareTheWindow) {
  WatchFrame frame = ThirtyPoints();
  frame.fullStatistics = true;
  frame.notes = {"one", "two", "three", "four", "five", "six", "seven"};
  // 24 rows: title, heading, footer; of the 21 left the pane takes a quarter
  // (5 notes and its heading), the body the rest.
  WatchLayout wide = LayOutWatch(frame, 24, 80, 0);
  EXPECT_EQ(wide.bodyShown, 15u);
  // Thirty points, a blank line, the heading, five counters in two columns.
  EXPECT_EQ(wide.bodyTotal, 30u + 2 + 3);
  EXPECT_EQ(LineText(wide.lines[17]), "-- messages --");
  EXPECT_EQ(LineText(wide.lines[18]), "three");
  EXPECT_EQ(LineText(wide.lines[22]), "seven");
  WatchLayout end = LayOutWatch(frame, 24, 80, LastScroll(wide));
  EXPECT_EQ(LineText(end.lines[2 + 11]), "channel statistics");
  EXPECT_EQ(LineText(end.lines[2 + 12]).rfind("  DCB Requests", 0), 0u);
  EXPECT_NE(LineText(end.lines[2 + 12]).find("Cache hit rate (%)"), std::string::npos);
  // Narrower than two columns of counters: one a line.
  WatchLayout narrow = LayOutWatch(frame, 15, 60, 0);
  EXPECT_EQ(narrow.bodyTotal, 30u + 2 + 5);
  // Twelve rows left: a pane of 3 notes and its heading.
  EXPECT_EQ(narrow.bodyShown, 8u);
  EXPECT_EQ(LineText(narrow.lines[13]), "seven");
  // A window too small for anything but the title and the footer.
  WatchLayout tiny = LayOutWatch(frame, 2, 20, 0);
  ASSERT_EQ(tiny.lines.size(), 2u);
  EXPECT_EQ(LineText(tiny.lines[0]), "korvane-poll  refres");
  EXPECT_EQ(LineText(tiny.lines[1]).substr(0, 4), "rows");
}

TEST(WatchTable, FooterCounters) {
  EXPECT_EQ(StatisticsLine(ThirtyPoints().statistics), "DCB 4  sent 30  hits 67%  alarms 1");
  EXPECT_EQ(StatisticsLine({}), "");
}

TEST(PortAddresses, EveryKind) {
  std::string error;
  auto tcp = ParsePortAddress("tcp:127.0.0.1:4001", &error);
  ASSERT_TRUE(tcp) << error;
  EXPECT_EQ(tcp->kind, PortKind::Tcp);
  EXPECT_EQ(tcp->host, "127.0.0.1");
  EXPECT_EQ(tcp->tcpPort, 4001);
  auto serial = ParsePortAddress("serial:/dev/ttyUSB0:19200-7e2:rs485", &error);
  ASSERT_TRUE(serial) << error;
  EXPECT_EQ(serial->device, "/dev/ttyUSB0");
  EXPECT_EQ(serial->serial.Text(), "19200-7E2");
  EXPECT_TRUE(serial->rs485);
  auto plain = ParsePortAddress("serial:/dev/ttyS0", &error);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->serial.Text(), "9600-8N1");
  EXPECT_FALSE(plain->rs485);
  EXPECT_EQ(ParsePortAddress("serial:/dev/ttyS0:115200", &error)->serial.Text(), "115200-8N1");
  auto sim = ParsePortAddress("sim:examples/sim.json", &error);
  ASSERT_TRUE(sim);
  EXPECT_EQ(sim->kind, PortKind::Sim);
  EXPECT_EQ(sim->simConfig, "examples/sim.json");
  EXPECT_EQ(ParsePortAddress("sim", &error)->simConfig, "");

  struct {
    const char* text;
    const char* reason;
  } bad[] = {
      {"tcp:host", "tcp:HOST:PORT"},
      {"tcp::4001", "tcp:HOST:PORT"},
      {"tcp:h:0", "tcp:HOST:PORT"},
      {"tcp:h:65536", "tcp:HOST:PORT"},
      {"serial:", "serial:DEVICE"},
      {"serial:/dev/x:9601-8N1", "unsupported baud rate 9601"},
      {"serial:/dev/x:9600-9N1", "9600-8E1"},
      {"serial:/dev/x:9600-8X1", "9600-8E1"},
      {"serial:/dev/x:9600-8N3", "9600-8E1"},
      {"serial:/dev/x:9600:rs232", "unknown serial field 'rs232'"},
      {"udp:h:1", "tcp:HOST:PORT, serial"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(ParsePortAddress(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(HostileText, TheWatchTableEscapesToo) {
  WatchFrame frame;
  frame.title = "sim";
  frame.rows.push_back({"1:1", "TX1.0", "text", "a\x1b[2Jb\nc", "ok", 0, 400, false, ""});
  const WatchLayout layout = LayOutWatch(frame, 10, 100, 0);
  bool found = false;
  for (const auto& line : layout.lines) {
    const std::string text = LineText(line);
    if (text.find("TX1.0") != std::string::npos) {
      found = true;
      EXPECT_NE(text.find("a\\x1B[2Jb\\nc  "), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace poll
