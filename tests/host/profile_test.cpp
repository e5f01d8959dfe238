// The configuration file as the driver reads it through ProfileGetString and
// ProfileGetInt.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "host_fixture.h"
#include "records/host/hostcomm.h"
#include "shared/profile_line_cases.h"

namespace {

class ProfileTest : public HostTest {
 protected:
  std::string Write(const std::string& text) {
    const std::string path = OwnName(".ini");
    std::ofstream(path) << text;
    return path;
  }
};

TEST_F(ProfileTest, MissingKeysGiveTheDefault) {
  EXPECT_STREQ(ProfileGetString("HOST", "BIN", "c:\\scada\\bin"), "c:\\scada\\bin");
  EXPECT_EQ(ProfileGetInt("KORVANE", "CacheLiveTime", 30000), 30000);
  EXPECT_EQ(ProfileGetInt("KORVANE", "CacheLiveTime", -7), -7);
}

TEST_F(ProfileTest, ReadsTheFileIgnoringCaseAndOverridesWin) {
  std::string error;
  ASSERT_TRUE(hostcomm::LoadProfile(Write("[KORVANE]\n"
                                          "CacheLiveTime = 9999\n"
                                          "CacheLiveTime2=-5000\n"
                                          "IdleSlowDown=12abc\n"
                                          "Letters=abc\n"
                                          "DHCaddress = 3:7\n"
                                          "[host]\nbin=/opt/scada\n"),
                                    &error))
      << error;
  EXPECT_EQ(ProfileGetInt("KORVANE", "CacheLiveTime", 0), 9999);
  EXPECT_EQ(ProfileGetInt("korvane", "cachelivetime2", 0), -5000);
  EXPECT_EQ(ProfileGetInt("KORVANE", "IdleSlowDown", 6), 12);
  EXPECT_EQ(ProfileGetInt("KORVANE", "Letters", 6), 0);  // present, not a number
  EXPECT_STREQ(ProfileGetString("KORVANE", "DHCaddress", "0:10"), "3:7");
  EXPECT_STREQ(ProfileGetString("HOST", "BIN", "c:\\scada\\bin"), "/opt/scada");

  hostcomm::SetProfile("KORVANE", "CacheLiveTime", "65000");
  EXPECT_EQ(ProfileGetInt("KORVANE", "CacheLiveTime", 0), 65000);
}

TEST_F(ProfileTest, TheTextStaysValidUntilTheNextCall) {
  hostcomm::SetProfile("A", "x", "first");
  const char* first = ProfileGetString("A", "x", "");
  EXPECT_STREQ(first, "first");
  // The last text handed out used as the next default.
  EXPECT_STREQ(ProfileGetString("A", "missing", first), "first");
}

TEST_F(ProfileTest, AMissingOrBrokenFileIsAnErrorWithItsReason) {
  std::string error;
  EXPECT_FALSE(hostcomm::LoadProfile("no/such/file.ini", &error));
  EXPECT_NE(error.find("no/such/file.ini"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  EXPECT_FALSE(hostcomm::LoadProfile(Write("[KORVANE]\nthis line has no equals sign\n"), &error));
  EXPECT_NE(error.find(":2:"), std::string::npos) << error;
}

// A configuration the host serves from memory reads as the same text in a
// file does: sections, keys without regard to case, comments, a byte order
// mark and both line ends, and the line a bad or too long text fails at.
TEST_F(ProfileTest, AConfigurationServedFromMemoryReadsAsTheFileWould) {
  const struct {
    const char* name;
    std::string text;
    const char* section;
    const char* key;
    const char* value;  // null: the text is refused with this error ending
    const char* error;
  } cases[] = {
      {"section and key", "[KORVANE]\nDHCaddress = 3:7\n", "KORVANE", "DHCaddress", "3:7", ""},
      {"case of both", "[korvane]\ndhcADDRESS=1:2\n", "KORVANE", "DHCaddress", "1:2", ""},
      {"second section", "[KORVANE]\nA=1\n[HOST]\nBIN=/opt/scada\n", "HOST", "BIN", "/opt/scada",
       ""},
      {"same key, other section", "[A]\nK=1\n[B]\nK=2\n", "A", "K", "1", ""},
      {"first occurrence wins", "[A]\nK=1\nK=2\n", "A", "K", "1", ""},
      {"colon and comments", "; c\n# c\n[A]\nK: v ; note\n", "A", "K", "v", ""},
      {"byte order mark, CRLF", "\xEF\xBB\xBF[A]\r\nK=v\r\n", "A", "K", "v", ""},
      {"no end on the last line", "[A]\nK=last", "A", "K", "last", ""},
      {"key before any section", "K=top\n[A]\n", "", "K", "top", ""},
      {"empty text", "", "A", "K", "(none)", ""},
      {"bad line", "[A]\nK=1\nno equals sign\n", "A", "K", nullptr, ":3: not a valid line"},
      {"unclosed section", "\n[A\n", "A", "K", nullptr, ":2: not a valid line"},
      {"line too long", "[A]\nK=" + std::string(hostcomm::kProfileLineMax, 'x') + "\n", "A", "K",
       nullptr, ":2: line longer than 4096 characters"},
  };
  const std::string file = OwnName(".ini");
  const std::string served = OwnDirectory() + "/served.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(file, std::ios::binary) << c.text;
    std::string fileError;
    const bool fileRead = hostcomm::LoadProfile(file, &fileError);
    const std::string fromFile = ProfileGetString(c.section, c.key, "(none)");

    hostcomm::ServeFromMemory(served, hostcomm::Bytes(c.text.begin(), c.text.end()));
    std::string error;
    const bool read = hostcomm::LoadProfile(served, &error);
    EXPECT_EQ(read, fileRead);
    EXPECT_EQ(read, c.value != nullptr) << error;
    if (c.value != nullptr) {
      EXPECT_STREQ(ProfileGetString(c.section, c.key, "(none)"), c.value);
      EXPECT_EQ(fromFile, c.value);
    } else {
      EXPECT_EQ(error, served + c.error);
      EXPECT_EQ(fileError, file + c.error);
    }
    hostcomm::StopServingFromMemory(served);
  }
  EXPECT_FALSE(std::filesystem::exists(served));
}

// The served bytes win over a file at the same path, a backslash names the
// same file, and once the host stops serving it (or is reset) the path is
// looked for on disk again: missing there, it is an error and the
// configuration read before stays.
TEST_F(ProfileTest, AServedConfigurationIsReadInPlaceOfTheFile) {
  const std::string dir = OwnDirectory();
  const std::string onDisk = dir + "/host.ini";
  std::ofstream(onDisk) << "[A]\nK=disk\n";
  hostcomm::ServeFromMemory(onDisk, hostcomm::Bytes{'[', 'A', ']', '\n', 'K', '=', 'm', '\n'});
  std::string error;
  ASSERT_TRUE(hostcomm::LoadProfile(onDisk, &error)) << error;
  EXPECT_STREQ(ProfileGetString("A", "K", ""), "m");
  hostcomm::StopServingFromMemory(onDisk);
  ASSERT_TRUE(hostcomm::LoadProfile(onDisk, &error)) << error;
  EXPECT_STREQ(ProfileGetString("A", "K", ""), "disk");

  const std::string missing = dir + "/missing.ini";
  const std::string text = "[A]\nK=served\n";
  hostcomm::ServeFromMemory(dir + "\\missing.ini", hostcomm::Bytes(text.begin(), text.end()));
  ASSERT_TRUE(hostcomm::LoadProfile(missing, &error)) << error;
  EXPECT_STREQ(ProfileGetString("A", "K", ""), "served");
  hostcomm::StopServingFromMemory(missing);
  EXPECT_FALSE(hostcomm::LoadProfile(missing, &error));
  EXPECT_EQ(error, "cannot read " + missing + ": No such file or directory");
  EXPECT_STREQ(ProfileGetString("A", "K", ""), "served");

  hostcomm::ServeFromMemory(missing, hostcomm::Bytes(text.begin(), text.end()));
  hostcomm::Reset();
  EXPECT_FALSE(hostcomm::LoadProfile(missing, &error));
}

TEST_F(ProfileTest, ALongCommentLineStaysAComment) {
  profile_line_cases::ALongCommentLineStaysAComment(OwnName(".ini"));
}

TEST_F(ProfileTest, ALineAtTheLimitIsReadWhole) {
  profile_line_cases::ALineAtTheLimitIsReadWhole(OwnName(".ini"));
}

TEST_F(ProfileTest, ALongerLineRefusesTheFileNamingTheLine) {
  profile_line_cases::ALongerLineRefusesTheFileNamingTheLine(OwnName(".ini"));
}

}  // namespace
