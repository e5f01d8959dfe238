// The configuration file as the driver reads it through ProfileGetString and
// ProfileGetInt.
#include <cstdio>
#include <fstream>

#include "host_fixture.h"
#include "platform/hostcomm.h"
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
