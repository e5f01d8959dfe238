// Long lines of the host's configuration file, the same cases on Linux and
// on Windows: a line is read whole up to kProfileLineMax characters, so that
// nothing of a long comment line becomes a setting and a long BIN path is
// read as it stands; a longer line refuses the file with an error naming it.
//
// Each case is given a path of the test's own to write the file to. The
// cases use a section of their own: a host fixture may set [HOST] BIN from
// code, which would win over the file.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "hostcomm/host.h"
#include "records/host/hostcomm.h"

namespace profile_line_cases {

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// 199 characters of comment before the setting: a reader that cut lines at
// 200 would read "ForceOffLine=0:0-255:255" as a line of its own.
inline void ALongCommentLineStaysAComment(const std::string& path) {
  for (const std::string end : {"\n", "\r\n"}) {
    SCOPED_TRACE(end.size());
    WriteText(path, "[KORVANE]" + end + "; " + std::string(197, 'x') + "ForceOffLine=0:0-255:255" +
                        end + "CacheLiveTime=20000" + end);
    std::string error;
    ASSERT_TRUE(hostcomm::LoadProfile(path, &error)) << error;
    EXPECT_STREQ(ProfileGetString("KORVANE", "ForceOffLine", "(none)"), "(none)");
    EXPECT_EQ(ProfileGetInt("KORVANE", "CacheLiveTime", 0), 20000);
  }
}

// A line of exactly kProfileLineMax characters, with either line end or as
// the file's last line without one.
inline void ALineAtTheLimitIsReadWhole(const std::string& path) {
  const std::string bin = "c:\\" + std::string(hostcomm::kProfileLineMax - 7, 'b');
  for (const std::string end : {"\n", "\r\n", ""}) {
    SCOPED_TRACE(end.size());
    WriteText(path, "[PATHS]\n" + std::string("BIN=") + bin + end);
    std::string error;
    ASSERT_TRUE(hostcomm::LoadProfile(path, &error)) << error;
    const std::string read = ProfileGetString("PATHS", "BIN", "");
    EXPECT_EQ(read.size(), bin.size());
    EXPECT_TRUE(read == bin);
  }
}

inline void ALongerLineRefusesTheFileNamingTheLine(const std::string& path) {
  WriteText(path, "[PATHS]\nBIN=c:\\first\n");
  std::string error;
  ASSERT_TRUE(hostcomm::LoadProfile(path, &error)) << error;
  const struct {
    std::string text;
    const char* where;
  } cases[] = {
      {"[PATHS]\nBIN=" + std::string(hostcomm::kProfileLineMax - 3, 'b') + "\n", ":2: "},
      {"[PATHS]\n\n; " + std::string(hostcomm::kProfileLineMax, 'x') + "\r\n", ":3: "},
      {"[PATHS]\n" + std::string(100000, 'y'), ":2: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    WriteText(path, c.text);
    EXPECT_FALSE(hostcomm::LoadProfile(path, &error));
    EXPECT_EQ(error, path + c.where + "line longer than 4096 characters");
    // The configuration read before stays.
    EXPECT_STREQ(ProfileGetString("PATHS", "BIN", ""), "c:\\first");
  }
}

}  // namespace profile_line_cases
