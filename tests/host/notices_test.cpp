// What the driver shows the user: message boxes, and its pauses.
#include "host_fixture.h"

extern "C" int MessageBoxA(void* owner, const char* text, const char* caption, uint32_t type);
extern "C" void Sleep(uint32_t milliseconds);

namespace {

TEST_F(HostTest, MessageBoxesAreRecordedLoggedAndAnsweredOk) {
  EXPECT_EQ(MessageBoxA(nullptr, "Error 0x9 on opening 'loop:a'", "Error", 0), 1);  // IDOK
  EXPECT_EQ(MessageBoxA(nullptr, nullptr, nullptr, 0x10), 1);
  ASSERT_EQ(hostcomm::MessageBoxes().size(), 2u);
  EXPECT_EQ(hostcomm::MessageBoxes()[0].text, "Error 0x9 on opening 'loop:a'");
  EXPECT_EQ(hostcomm::MessageBoxes()[0].caption, "Error");
  EXPECT_EQ(hostcomm::MessageBoxes()[1].type, 0x10u);
  EXPECT_TRUE(Logged("[Error]: Error 0x9 on opening 'loop:a'"));
}

TEST_F(HostTest, APauseInVirtualTimeMovesTheClock) {
  Sleep(1500);
  Sleep(0);
  EXPECT_EQ(hostcomm::Sleeps(), (std::vector<uint32_t>{1500, 0}));
  EXPECT_EQ(hostcomm::Now(), 1500u);
  hostcomm::Reset();
  EXPECT_TRUE(hostcomm::Sleeps().empty());
  EXPECT_TRUE(hostcomm::MessageBoxes().empty());
}

}  // namespace
