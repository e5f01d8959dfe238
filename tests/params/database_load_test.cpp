// Loading the unit-type database through the host's dBASE services, from
// files that korvane-dbf writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "database_dir.h"
#include "diag/trace.h"
#include "hostcomm/host.h"
#include "params/conversion.h"
#include "params/unit_types.h"
#include "params_fixture.h"
#include "platform/host_services.h"
#include "platform/system.h"
#include "support/service_forwarding.h"
#include "support/trace_log.h"

namespace {

class DatabaseLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    hostcomm::Reset();
    hostcomm::SetLogSink([](const std::string&) {});
    SetHostService(hostcomm::ServiceFunction());
    ClearTables();
  }
  void TearDown() override {
    ClearTables();
    SetHostService(nullptr);
    traceToLog = 0;
  }

  // The load's lines in the trace log, behind their 18-character stamps.
  static std::vector<std::string> TraceTexts() {
    std::vector<std::string> texts;
    std::ifstream in(TraceLogPath());
    for (std::string line; std::getline(in, line);) {
      texts.push_back(line.size() > 18 ? line.substr(18) : "");
    }
    return texts;
  }
  // The log is the case's from here on (see trace_log::Hold).
  void TraceAfresh() {
    if (!log_) log_.emplace();
    std::remove(TraceLogPath());
    traceToLog = 1;
  }

  // Writes the description as korvane.dbf into a fresh program directory and
  // loads it.
  int16_t Load(const std::string& description) {
    dirs_.push_back(std::make_unique<DatabaseDir>("load"));
    std::string messages;
    EXPECT_TRUE(dirs_.back()->Write(description, &messages)) << messages;
    hostcomm::SetProfile("HOST", "BIN", dirs_.back()->path());
    return LoadUnitTypeDatabase();
  }

  // Every byte of the tables and both counts, to compare before and after.
  static std::string Tables() {
    std::string bytes;
    auto add = [&bytes](const void* p, size_t n) { bytes.append(static_cast<const char*>(p), n); };
    add(templateTable, sizeof templateTable);
    add(&templateCount, sizeof templateCount);
    add(indexTable, sizeof indexTable);
    add(prefixTable, sizeof prefixTable);
    add(&prefixCount, sizeof prefixCount);
    return bytes;
  }

  static std::vector<ParameterTemplate> Templates() {
    return std::vector<ParameterTemplate>(templateTable, templateTable + templateCount);
  }

  std::vector<std::unique_ptr<DatabaseDir>> dirs_;
  std::optional<trace_log::Hold> log_;
};

std::string Describe(const ParameterTemplate& t) {
  std::ostringstream s;
  s << int(t.index) << "/" << int(t.subIndex) << " type " << int(t.dataType) << " format "
    << int(t.textFormat) << " at " << int(t.offset) << " size " << int(t.size);
  return s.str();
}

std::vector<std::string> Describe(const std::vector<ParameterTemplate>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(Describe(t));
  return out;
}

TEST_F(DatabaseLoad, SortsRowsAndLaysOutTheBlocks) {
  ASSERT_EQ(Load("12 2 6 0\n"
                 "128 0 0 0 UNIT%u.%u\n"
                 "12 0 1 3 AB%U.%U\n"
                 "3 1 9 1\n"
                 "12 1 2 0\n"
                 "3 0 5 3 \"%03u\"\n"),
            1);
  EXPECT_EQ(Describe(Templates()), (std::vector<std::string>{
                                       "3/0 type 5 format 3 at 0 size 3",
                                       "3/1 type 9 format 1 at 3 size 5",
                                       "12/0 type 1 format 3 at 0 size 8",
                                       "12/1 type 2 format 0 at 8 size 6",
                                       "12/2 type 6 format 0 at 14 size 2",
                                       "128/0 type 0 format 0 at 0 size 18",
                                   }));
  EXPECT_EQ(indexTable[3].firstTemplate, 0);
  EXPECT_EQ(BlockSize(3), 8);
  EXPECT_EQ(indexTable[12].firstTemplate, 2);
  EXPECT_EQ(BlockSize(12), 16);
  EXPECT_EQ(indexTable[128].firstTemplate, 5);
  EXPECT_EQ(BlockSize(128), 18);
  EXPECT_EQ(BlockSize(4), 0);

  EXPECT_EQ(FindTemplate(12, 2)->offset, 14);
  EXPECT_EQ(FindTemplate(3, 1)->dataType, 9);
  // Prefixes in file order of the sub-index 0 rows.
  ASSERT_EQ(prefixCount, 3);
  EXPECT_STREQ(FindPrefix(128), "UNIT");
  EXPECT_STREQ(FindPrefix(12), "AB");
  EXPECT_STREQ(FindPrefix(3), "");
  EXPECT_EQ(FindPrefix(4), nullptr);
}

TEST_F(DatabaseLoad, RowOrderDoesNotMatter) {
  const std::vector<std::string> rows = {
      "1 0 3 3 SP%u.%u", "1 1 3 3",      "1 2 5 3", "2 0 2 0 AL%u.%u", "2 1 9 1",
      "2 2 9 2",         "7 0 0 0 TX%u", "7 1 8 4", "128 0 0 0 U%u",   "128 1 1 3",
  };
  std::string sorted;
  for (const auto& r : rows) sorted += r + "\n";
  ASSERT_EQ(Load(sorted), 1);
  std::vector<ParameterTemplate> expected = Templates();
  IndexEntry expectedIndex[256];
  memcpy(expectedIndex, indexTable, sizeof indexTable);

  const std::vector<std::vector<int>> orders = {{9, 8, 7, 6, 5, 4, 3, 2, 1, 0},
                                                {4, 0, 8, 2, 6, 1, 9, 3, 7, 5},
                                                {1, 2, 0, 5, 3, 4, 9, 7, 8, 6}};
  for (const auto& order : orders) {
    ClearTables();
    std::string shuffled;
    for (int i : order) shuffled += rows[static_cast<size_t>(i)] + "\n";
    SCOPED_TRACE(shuffled);
    ASSERT_EQ(Load(shuffled), 1);
    EXPECT_EQ(Describe(Templates()), Describe(expected));
    EXPECT_EQ(memcmp(indexTable, expectedIndex, sizeof indexTable), 0);
  }
}

TEST_F(DatabaseLoad, ReadsTheLowTwentyFourBitsOfUnitType) {
  ASSERT_EQ(Load("raw 0x0C0213\n"
                 "raw 0x7F0C0213\n"
                 "raw 0xFF000001 \"%u\"\n"),
            1);
  ASSERT_EQ(templateCount, 3);
  EXPECT_EQ(Describe(templateTable[0]), "0/0 type 0 format 1 at 0 size 18");
  EXPECT_EQ(Describe(templateTable[1]), "12/2 type 1 format 3 at 0 size 8");
  EXPECT_EQ(Describe(templateTable[2]), "12/2 type 1 format 3 at 8 size 8");
}

TEST_F(DatabaseLoad, RowsWhoseUnitTypeIsNoThirtyTwoBitNumberAreSkippedWithTheirRowNumber) {
  // Only "0x" and hexadecimal digits that make a number of at most 32 bits
  // make a row: a row that gives anything else builds no template and no
  // prefix, is named in the trace log by its number, and the walk goes on
  // with the next row. Leading zeros do not count against the 32 bits.
  TraceAfresh();
  ASSERT_EQ(Load("raw garbage \"GA%u\"\n"
                 "raw \"\"\n"
                 "raw 0X0C0000 \"UP%u\"\n"
                 "raw 0xZZ\n"
                 "12 0 1 3 AB%u.%u\n"
                 "raw 0x-1 \"NE%u\"\n"
                 "raw 0x1FFFFFFFFF\n"
                 "raw 0x010033garb \"GB%u\"\n"
                 "raw 0x0x010033 \"XX%u\"\n"
                 "raw 0x\n"
                 "raw \"0x 10000\"\n"
                 "raw 0x+10000\n"
                 "12 1 2 0\n"
                 "raw 0x00010000F\n"
                 "raw 0xFF0d0000 \"LC%u\"\n"),
            1);
  EXPECT_EQ(Describe(Templates()), (std::vector<std::string>{
                                       "12/0 type 1 format 3 at 0 size 8",
                                       "12/1 type 2 format 0 at 8 size 6",
                                       "13/0 type 0 format 0 at 0 size 18",
                                       "16/0 type 0 format 15 at 0 size 18",
                                   }));
  ASSERT_EQ(prefixCount, 3);
  EXPECT_STREQ(FindPrefix(12), "AB");
  EXPECT_STREQ(FindPrefix(16), "");
  EXPECT_STREQ(FindPrefix(13), "LC");
  EXPECT_EQ(FindPrefix(1), nullptr);
  EXPECT_EQ(FindPrefix(255), nullptr);
  EXPECT_STREQ(UnitTypeLoadProblem(), "");
  const std::string tail = "\" not a 32-bit 0x number";
  EXPECT_EQ(TraceTexts(), (std::vector<std::string>{
                              "korvane.dbf row 1 skipped: UNIT_TYPE \"garbage" + tail,
                              "korvane.dbf row 2 skipped: UNIT_TYPE \"" + tail,
                              "korvane.dbf row 3 skipped: UNIT_TYPE \"0X0C0000" + tail,
                              "korvane.dbf row 4 skipped: UNIT_TYPE \"0xZZ" + tail,
                              "korvane.dbf row 6 skipped: UNIT_TYPE \"0x-1" + tail,
                              "korvane.dbf row 7 skipped: UNIT_TYPE \"0x1FFFFFFFFF" + tail,
                              "korvane.dbf row 8 skipped: UNIT_TYPE \"0x010033garb" + tail,
                              "korvane.dbf row 9 skipped: UNIT_TYPE \"0x0x010033" + tail,
                              "korvane.dbf row 10 skipped: UNIT_TYPE \"0x" + tail,
                              "korvane.dbf row 11 skipped: UNIT_TYPE \"0x 10000" + tail,
                              "korvane.dbf row 12 skipped: UNIT_TYPE \"0x+10000" + tail,
                          }));
}

// The host's dBASE services with every UNIT_TYPE text padded with blanks, as
// a character field is stored.
std::string paddedText;
int32_t PaddingService(int32_t code, ...) {
  va_list args;
  va_start(args, code);
  const char* field = nullptr;
  const char** text = nullptr;
  if (code == kSvcDbGetField) {
    va_list seen;
    va_copy(seen, args);
    static_cast<void>(va_arg(seen, int));  // the handle
    field = va_arg(seen, const char*);
    text = va_arg(seen, const char**);
    va_end(seen);
  }
  const int32_t result = ForwardToHost(code, args);
  va_end(args);
  if (result == 0 && field != nullptr && strcmp(field, "UNIT_TYPE") == 0 && *text != nullptr) {
    paddedText = std::string(*text) + "    ";
    *text = paddedText.c_str();
  }
  return result;
}

TEST_F(DatabaseLoad, UnitTypeTextsWithBlanksAndLeadingZeros) {
  // Each text beside the row 20/0, as the file holds it and with the
  // trailing blanks of a character field. What counts is the number.
  const struct {
    const char* text;
    const char* templateRow;  // null: the row is skipped
  } cases[] = {
      {"0x0C0213", "12/2 type 1 format 3 at 0 size 8"},
      {"  0x0C0213", "12/2 type 1 format 3 at 0 size 8"},
      {"0x0000070033", "7/0 type 3 format 3 at 0 size 5"},
      {"   0x0000000000000000000C0213", "12/2 type 1 format 3 at 0 size 8"},
      {"0x00FFFFFFFF", "255/255 type 15 format 15 at 0 size 0"},
      {"0x100000000", nullptr},
      {"0x000100000000", nullptr},
      {"0x0C 0213", nullptr},
      {"0 x0C0213", nullptr},
      {"0x ", nullptr},
      {"   ", nullptr},
  };
  for (bool padded : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << '"' << c.text << "\"" << (padded ? " padded" : ""));
      ClearTables();
      SetHostService(padded ? &PaddingService : hostcomm::ServiceFunction());
      EXPECT_EQ(Load(std::string("raw \"") + c.text + "\" \"A%u\"\n20 0 6 0 Q%u\n"), 1);
      SetHostService(hostcomm::ServiceFunction());
      std::vector<std::string> expected = {"20/0 type 6 format 0 at 0 size 2"};
      if (c.templateRow != nullptr) expected.push_back(c.templateRow);
      std::vector<std::string> got = Describe(Templates());
      std::sort(expected.begin(), expected.end());
      std::sort(got.begin(), got.end());
      EXPECT_EQ(got, expected);
    }
  }
}

TEST_F(DatabaseLoad, AFileWithoutAUsableRowFailsAndLeavesTheTablesAsTheyWere) {
  ASSERT_EQ(Load("12 0 1 3 AB%u.%u\n12 1 2 0\n"), 1);
  const std::string before = Tables();
  TraceAfresh();
  EXPECT_EQ(Load("raw garbage \"GA%u\"\nraw 0x1FFFFFFFFF\n"), 0);
  const std::string problem = dirs_.back()->path() + "\\korvane.dbf holds no usable row";
  EXPECT_EQ(UnitTypeLoadProblem(), problem);
  EXPECT_EQ(Tables(), before);
  const std::string tail = "\" not a 32-bit 0x number";
  EXPECT_EQ(TraceTexts(), (std::vector<std::string>{
                              "korvane.dbf row 1 skipped: UNIT_TYPE \"garbage" + tail,
                              "korvane.dbf row 2 skipped: UNIT_TYPE \"0x1FFFFFFFFF" + tail,
                              problem.substr(0, 80),
                          }));
}

TEST_F(DatabaseLoad, ManySkippedRowsLeaveABoundedTrace) {
  // Sixteen rows are named one by one; one line counts the rest.
  TraceAfresh();
  std::string description;
  for (int i = 0; i < 40; ++i) description += "raw \"\x01\x7F" + std::string(30, 'x') + "\"\n";
  description += "12 0 1 3 AB%u.%u\n";
  ASSERT_EQ(Load(description), 1);
  EXPECT_EQ(templateCount, 1);
  const std::vector<std::string> texts = TraceTexts();
  ASSERT_EQ(texts.size(), 17u);
  EXPECT_EQ(texts[0],
            "korvane.dbf row 1 skipped: UNIT_TYPE \"??xxxxxxxxxx\" not a 32-bit 0x number");
  EXPECT_EQ(texts[15],
            "korvane.dbf row 16 skipped: UNIT_TYPE \"??xxxxxxxxxx\" not a 32-bit 0x number");
  EXPECT_EQ(texts[16], "korvane.dbf: 24 more notes like these not traced");
}

TEST_F(DatabaseLoad, PrefixesFromTheTemplates) {
  ASSERT_EQ(Load("10 0 0 0 AB%U.%U\n"
                 "11 0 0 0 %u.%u\n"
                 "12 0 0 0 ABCDEFGHIJKLMNOP\n"  // 16 characters: no prefix
                 "13 0 0 0 ABCDEFGHIJKLMNO\n"   // 15 characters, no %
                 "14 0 0 0 \"\"\n"
                 "raw 0x0F0100 \"XY%u\"\n"),  // sub-index 1: never read
            1);
  ASSERT_EQ(prefixCount, 4);
  EXPECT_EQ(prefixTable[0].index, 10);
  EXPECT_STREQ(FindPrefix(10), "AB");
  EXPECT_EQ(prefixTable[1].index, 11);
  EXPECT_STREQ(FindPrefix(11), "");
  EXPECT_EQ(FindPrefix(12), nullptr);
  EXPECT_STREQ(FindPrefix(13), "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(FindPrefix(14), "");
  EXPECT_EQ(FindPrefix(15), nullptr);
}

TEST_F(DatabaseLoad, EachLoadBuildsTemplatesAndPrefixesAfresh) {
  const std::string description = "12 0 1 3 AB%u.%u\n12 1 2 0\n20 0 6 0 CD%u\n";
  ASSERT_EQ(Load(description), 1);
  std::vector<std::string> first = Describe(Templates());
  IndexEntry firstIndex[256];
  memcpy(firstIndex, indexTable, sizeof indexTable);
  ASSERT_EQ(prefixCount, 2);

  ASSERT_EQ(Load(description), 1);
  EXPECT_EQ(Describe(Templates()), first);
  EXPECT_EQ(memcmp(indexTable, firstIndex, sizeof indexTable), 0);
  EXPECT_EQ(prefixCount, 2);

  // Another file: its prefixes replace the earlier ones, and an index that
  // it gives no prefix has none any more.
  ASSERT_EQ(Load("12 0 1 3 XY%u.%u\n12 1 2 0\n20 0 6 0 ABCDEFGHIJKLMNOP\n"), 1);
  ASSERT_EQ(prefixCount, 1);
  EXPECT_STREQ(FindPrefix(12), "XY");
  EXPECT_EQ(FindPrefix(20), nullptr);
}

TEST_F(DatabaseLoad, PrefixTableFillsUpAndStops) {
  // 300 sub-index 0 rows (indices 0 to 255, then 0 to 43 once more): 256
  // prefix records, the first for each index, and the same after a reload.
  std::string description;
  for (int i = 0; i < 300; ++i) {
    description += std::to_string(i % 256) + " 0 8 0 P" + std::to_string(i) + "%u\n";
  }
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    ASSERT_EQ(Load(description), 1);
    EXPECT_EQ(prefixCount, kMaxPrefixes);
    EXPECT_EQ(prefixTable[kMaxPrefixes - 1].index, 255);
    EXPECT_STREQ(FindPrefix(7), "P7");
    EXPECT_STREQ(FindPrefix(255), "P255");
    EXPECT_EQ(templateCount, 300);
  }
}

TEST_F(DatabaseLoad, AnIndexTheNewFileDoesNotNameFindsNoTemplate) {
  ASSERT_EQ(Load("5 0 1 3 X%u\n5 1 1 3\n9 0 2 0 Y%u\n"), 1);
  ASSERT_EQ(Load("9 0 2 0 Y%u\n9 1 6 0\n"), 1);
  // Index 5 keeps its old entry, which now points at index 9's rows.
  EXPECT_EQ(indexTable[5].firstTemplate, 0);
  EXPECT_EQ(BlockSize(5), 16);
  EXPECT_EQ(FindTemplate(5, 0)->size, 0);
  EXPECT_EQ(FindTemplate(5, 1)->size, 0);
  EXPECT_EQ(FindTemplate(9, 1)->size, 2);
  // A sub-index behind an index's rows, and an index no file named.
  EXPECT_EQ(FindTemplate(9, 2)->size, 0);
  EXPECT_EQ(FindTemplate(200, 0)->size, 0);
}

TEST_F(DatabaseLoad, RowsThatWouldEndPastByte255OfTheirBlockAreLeftOut) {
  // Offsets and block sizes are 8-bit. Index 30: fifteen texts of 18 bytes,
  // the fifteenth would end at byte 270. Index 31: fourteen texts and a row
  // of 3 that ends at byte 255 exactly. Index 32: 31 rows of 8 bytes, then one
  // more of 8 that does not fit and one of 2 that would, but stands behind
  // it. Index 33 follows them all.
  TraceAfresh();
  std::string description = "30 0 0 0 T%u\n31 0 0 0 U%u\n32 0 1 3 V%u\n33 0 6 0 W%u\n";
  for (int sub = 1; sub < 15; ++sub) {
    description += "30 " + std::to_string(sub) + " 0 0\n";
    description += "31 " + std::to_string(sub) + (sub < 14 ? " 0 0\n" : " 4 0\n");
  }
  for (int sub = 1; sub < 33; ++sub) {
    description += "32 " + std::to_string(sub) + (sub < 32 ? " 1 3\n" : " 6 0\n");
  }
  ASSERT_EQ(Load(description), 1);
  EXPECT_STREQ(UnitTypeLoadProblem(), "");
  EXPECT_EQ(templateCount, 14 + 15 + 31 + 1);

  EXPECT_EQ(BlockSize(30), 252);
  EXPECT_EQ(FindTemplate(30, 13)->offset, 234);
  EXPECT_EQ(FindTemplate(30, 13)->size, 18);
  EXPECT_EQ(FindTemplate(30, 14)->size, 0);  // left out: no parameter there

  EXPECT_EQ(BlockSize(31), 255);
  EXPECT_EQ(FindTemplate(31, 14)->offset, 252);
  EXPECT_EQ(FindTemplate(31, 14)->size, 3);

  EXPECT_EQ(BlockSize(32), 248);
  EXPECT_EQ(FindTemplate(32, 30)->offset, 240);
  EXPECT_EQ(FindTemplate(32, 31)->size, 0);
  EXPECT_EQ(FindTemplate(32, 32)->size, 0);

  EXPECT_EQ(indexTable[33].firstTemplate, 60);
  EXPECT_EQ(FindTemplate(33, 0)->size, 2);
  EXPECT_EQ(BlockSize(33), 2);
  // Every template kept lies inside its block.
  for (int i = 0; i < templateCount; ++i) {
    const ParameterTemplate& t = templateTable[i];
    EXPECT_LE(t.offset + t.size, BlockSize(t.index)) << Describe(t);
  }
  EXPECT_EQ(TraceTexts(), (std::vector<std::string>{
                              "korvane.dbf index 30: sub-index 14 on ends past byte 255, left out",
                              "korvane.dbf index 32: sub-index 31 on ends past byte 255, left out",
                          }));
}

TEST_F(DatabaseLoad, AWholeBlockReadOfALargeIndexAnswersFromTheRightPlace) {
  // Fifteen texts of 18 bytes: the block of the first fourteen is read whole
  // and each text is found where the controller put it; the fifteenth, past
  // byte 255, is no parameter at all rather than a read from a wrapped
  // offset.
  std::string description = "30 0 0 0 T%u\n";
  for (int sub = 1; sub < 15; ++sub) description += "30 " + std::to_string(sub) + " 0 0\n";
  ASSERT_EQ(Load(description), 1);
  ASSERT_EQ(BlockSize(30), 252);
  std::vector<uint8_t> block;
  for (int sub = 0; sub < 14; ++sub) {
    std::vector<uint8_t> text = TextBytes("TEXT " + std::to_string(sub));
    text.resize(18, 0);
    block.insert(block.end(), text.begin(), text.end());
  }
  Element element(30, 255, kWholeBlock, block);
  for (uint8_t sub : {0, 7, 13}) {
    SCOPED_TRACE(int(sub));
    ReadRequest request(kCmdRead, 7, 20);
    EXPECT_EQ(ConvertForRead(&request.dcb, element.get(), Point(30, sub, kWholeBlock)), 1);
    EXPECT_EQ(request.Text(), "TEXT " + std::to_string(sub));
  }
  ReadRequest beyond(kCmdRead, 7, 20);
  EXPECT_EQ(ConvertForRead(&beyond.dcb, element.get(), Point(30, 14, kWholeBlock)), 0);
  EXPECT_TRUE(beyond.Untouched());
}

TEST_F(DatabaseLoad, EqualKeysStayInFileOrder) {
  ASSERT_EQ(Load("12 0 1 3 AB%u\n12 0 2 0 CD%u\n12 0 6 0 EF%u\n"), 1);
  EXPECT_EQ(Describe(Templates()), (std::vector<std::string>{
                                       "12/0 type 1 format 3 at 0 size 8",
                                       "12/0 type 2 format 0 at 8 size 6",
                                       "12/0 type 6 format 0 at 14 size 2",
                                   }));
}

TEST_F(DatabaseLoad, MoreRowsThanTheTableHoldsFailTheLoadAndLeaveTheTablesAsTheyWere) {
  // 1100 rows, written from the highest key down: the load stops at the
  // 1025th, reports the failure, and the tables of the load before stay in
  // use, every byte of them.
  std::string description;
  for (int n = 1099; n >= 0; --n) {
    int index = n / 8;
    int sub = n % 8;
    description +=
        std::to_string(index) + " " + std::to_string(sub) + " 6 0" + (sub == 0 ? " P%u\n" : "\n");
  }
  ASSERT_EQ(Load("12 0 1 3 AB%u.%u\n12 1 2 0\n20 0 0 0 TX%u\n"), 1);
  const std::string before = Tables();
  TraceAfresh();
  EXPECT_EQ(Load(description), 0);
  EXPECT_STREQ(UnitTypeLoadProblem(), "korvane.dbf has more than 1024 rows");
  EXPECT_EQ(TraceTexts(), std::vector<std::string>{"korvane.dbf has more than 1024 rows"});
  EXPECT_EQ(Tables(), before);
  EXPECT_STREQ(FindPrefix(12), "AB");
  EXPECT_EQ(FindTemplate(12, 1)->size, 6);
}

TEST_F(DatabaseLoad, ExactlyAFullTableLoads) {
  std::string description;
  for (int n = 0; n < kMaxTemplates; ++n) {
    description += std::to_string(n / 4) + " " + std::to_string(n % 4) + " 8 4" +
                   (n % 4 == 0 ? " \"\"\n" : "\n");
  }
  EXPECT_EQ(Load(description), 1);
  EXPECT_EQ(templateCount, kMaxTemplates);
  EXPECT_EQ(FindTemplate(255, 3)->size, 2);
}

TEST_F(DatabaseLoad, AFileWithoutRecordsOrNoFileIsAFailure) {
  EXPECT_EQ(Load("# nothing\n"), 0);
  EXPECT_EQ(templateCount, 0);
  EXPECT_EQ(UnitTypeLoadProblem(), dirs_.back()->path() + "\\korvane.dbf holds no records");

  DatabaseDir empty("nofile");
  hostcomm::SetProfile("HOST", "BIN", empty.path());
  EXPECT_EQ(LoadUnitTypeDatabase(), 0);
  EXPECT_EQ(UnitTypeLoadProblem(), "cannot open " + empty.path() + "\\korvane.dbf");

  SetHostService(nullptr);
  EXPECT_EQ(LoadUnitTypeDatabase(), 0);
  EXPECT_STREQ(UnitTypeLoadProblem(), "no host service callback to read korvane.dbf with");
  SetHostService(hostcomm::ServiceFunction());

  // A load that succeeds leaves no problem behind.
  EXPECT_EQ(Load("12 0 1 3 AB%u\n"), 1);
  EXPECT_STREQ(UnitTypeLoadProblem(), "");
}

TEST_F(DatabaseLoad, AHeaderClaimingMoreRecordsThanTheFileHoldsLoadsWhatIsThere) {
  // The sample's 24 rows under a header count of 1,000 and of 0x7FFFFFFF:
  // the open loads the rows that are there, at once and without a flood of
  // failed reads in the host's log.
  std::vector<std::string> log;
  hostcomm::SetLogSink([&](const std::string& line) { log.push_back(line); });
  const std::string sample = KORVANE_SAMPLE_DATABASE;
  for (uint32_t claimed : {1000u, 0x7FFFFFFFu}) {
    SCOPED_TRACE(claimed);
    ClearTables();
    log.clear();
    DatabaseDir dir("claims");
    const std::string path = dir.path() + "/korvane.dbf";
    std::filesystem::copy_file(sample, path);
    {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(4);
      for (int shift = 0; shift < 32; shift += 8) f.put(static_cast<char>(claimed >> shift));
    }
    hostcomm::SetProfile("HOST", "BIN", dir.path());
    EXPECT_EQ(LoadUnitTypeDatabase(), 1);
    EXPECT_EQ(templateCount, 24);
    EXPECT_STREQ(FindPrefix(1), "SP");
    EXPECT_EQ(BlockSize(128), 36);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("the file holds 24"), std::string::npos) << log[0];
  }
}

TEST_F(DatabaseLoad, AFieldRunningPastTheRecordFailsTheOpenAndLeavesTheTables) {
  // The sample with its header's record length cut to 5 bytes, less than its
  // UNIT_TYPE field: the host's reader refuses the table with one line
  // naming the fault, and the driver's load fails on the open.
  ASSERT_EQ(Load("7 0 1 3 EF%u.%u\n"), 1);
  const std::string before = Tables();
  std::vector<std::string> log;
  hostcomm::SetLogSink([&](const std::string& line) { log.push_back(line); });
  DatabaseDir dir("fieldpast");
  const std::string path = dir.path() + "/korvane.dbf";
  std::filesystem::copy_file(KORVANE_SAMPLE_DATABASE, path);
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(10);  // the record length, little-endian
    f.put(5);
    f.put(0);
  }
  hostcomm::SetProfile("HOST", "BIN", dir.path());
  EXPECT_EQ(LoadUnitTypeDatabase(), 0);
  EXPECT_EQ(UnitTypeLoadProblem(), "cannot open " + dir.path() + "\\korvane.dbf");
  EXPECT_EQ(Tables(), before);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("not a usable table: field UNIT_TYPE runs past the record (5 bytes)"),
            std::string::npos)
      << log[0];
}

// The host's dBASE services with one field read refused: the n-th read (from
// 1) of the named field answers non-zero. Counts the closes.
struct RefusedField {
  const char* field = nullptr;
  int nth = 0;
  int reads = 0;
  int closes = 0;
};
RefusedField refusal;

int32_t RefusingService(int32_t code, ...) {
  va_list args;
  va_start(args, code);
  bool refused = false;
  if (code == kSvcDbClose) ++refusal.closes;
  if (code == kSvcDbGetField) {
    va_list seen;
    va_copy(seen, args);
    static_cast<void>(va_arg(seen, int));  // the handle
    const char* field = va_arg(seen, const char*);
    va_end(seen);
    refused = refusal.field != nullptr && strcmp(field, refusal.field) == 0 &&
              ++refusal.reads == refusal.nth;
  }
  const int32_t result = refused ? 1 : ForwardToHost(code, args);
  va_end(args);
  return result;
}

TEST_F(DatabaseLoad, AFieldThatCannotBeReadFailsTheLoadAndLeavesTheTablesAsTheyWere) {
  // The rows read before the failure are not put in use: the tables of the
  // load before stay, every byte of them, for the channels already running.
  const std::string earlier = "7 0 1 3 EF%u.%u\n7 1 0 0\n30 0 0 0 TX%u\n";
  const std::string description =
      "12 1 2 0\n"
      "12 0 1 3 AB%u.%u\n"
      "7 0 6 0 CD%u\n"
      "7 1 6 0\n";
  const struct {
    const char* field;
    int nth;
    const char* problem;
  } cases[] = {
      {"UNIT_TYPE", 1, "korvane.dbf row 1: UNIT_TYPE field missing or unreadable"},
      {"UNIT_TYPE", 3, "korvane.dbf row 3: UNIT_TYPE field missing or unreadable"},
      {"TEMPLATE", 1, "korvane.dbf row 2: TEMPLATE field missing or unreadable"},
      {"TEMPLATE", 2, "korvane.dbf row 3: TEMPLATE field missing or unreadable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.field << " read " << c.nth);
    ClearTables();
    ASSERT_EQ(Load(earlier), 1);
    const std::string before = Tables();
    refusal = RefusedField{c.field, c.nth};
    SetHostService(&RefusingService);
    EXPECT_EQ(Load(description), 0);
    SetHostService(hostcomm::ServiceFunction());
    EXPECT_STREQ(UnitTypeLoadProblem(), c.problem);
    EXPECT_EQ(refusal.closes, 1);
    EXPECT_EQ(Tables(), before);
    EXPECT_EQ(FindTemplate(7, 1)->size, 18);
    EXPECT_EQ(FindTemplate(12, 0)->size, 0);
    EXPECT_STREQ(FindPrefix(7), "EF");
  }
  // The same file read whole replaces them.
  ASSERT_EQ(Load(description), 1);
  EXPECT_EQ(FindTemplate(7, 1)->size, 2);
  EXPECT_STREQ(FindPrefix(7), "CD");
}

TEST_F(DatabaseLoad, AProgramDirectoryTooLongForThePathIsRefused) {
  // The directory, "\korvane.dbf" and the terminator fit 260 bytes up to a
  // directory of 247 characters.
  const std::string description = "12 0 1 3 AB%u\n";
  for (size_t length : {size_t{247}, size_t{248}, size_t{400}}) {
    SCOPED_TRACE(length);
    ClearTables();
    DatabaseDir dir("long", length);
    ASSERT_EQ(dir.path().size(), length);
    std::string messages;
    ASSERT_TRUE(dir.Write(description, &messages)) << messages;
    hostcomm::SetProfile("HOST", "BIN", dir.path());
    EXPECT_EQ(LoadUnitTypeDatabase(), length <= 247 ? 1 : 0);
    EXPECT_EQ(templateCount, length <= 247 ? 1 : 0);
    EXPECT_STREQ(
        UnitTypeLoadProblem(),
        length <= 247 ? "" : "the program directory is too long for the path of korvane.dbf");
  }
}

TEST_F(DatabaseLoad, TheSampleDatabase) {
  std::string sample = KORVANE_SAMPLE_DATABASE;
  std::string dir = sample.substr(0, sample.rfind('/'));
  hostcomm::SetProfile("HOST", "BIN", dir);
  ASSERT_EQ(LoadUnitTypeDatabase(), 1);
  EXPECT_EQ(templateCount, 24);
  EXPECT_STREQ(FindPrefix(1), "SP");
  EXPECT_STREQ(FindPrefix(2), "AL");
  EXPECT_STREQ(FindPrefix(3), "TX");
  EXPECT_EQ(FindPrefix(4), nullptr);
  EXPECT_STREQ(FindPrefix(12), "AB");
  EXPECT_STREQ(FindPrefix(128), "UNIT");
  EXPECT_EQ(BlockSize(12), 16);
  EXPECT_EQ(BlockSize(128), 36);
  // Every data type from 0 to 10 and every text format from 0 to 3 is used.
  unsigned types = 0, formats = 0;
  for (int i = 0; i < templateCount; ++i) {
    types |= 1u << templateTable[i].dataType;
    formats |= 1u << templateTable[i].textFormat;
  }
  EXPECT_EQ(types & 0x7FF, 0x7FFu);
  EXPECT_EQ(formats & 0xF, 0xFu);
}

}  // namespace
