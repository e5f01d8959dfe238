// The serial port on a pseudo-terminal: line settings as the device sees
// them, bytes both ways, RS-485 control on a device that has none, and a
// line that hangs up and comes back.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>

#include "host_fixture.h"
#include "posix/serial_termios.h"
#include "records/host/hostcomm.h"
#include "support/hex.h"

namespace {

constexpr uint32_t kLimitMs = 10000;

class SerialPortTest : public HostTest {
 protected:
  SerialPortTest() { clock_ = hostcomm::ClockKind::Real; }
  void SetUp() override {
    HostTest::SetUp();
    char name[256];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    device = name;
  }
  void TearDown() override {
    HostTest::TearDown();  // closes the ports first
    if (master >= 0) ::close(master);
    if (slave >= 0) ::close(slave);
  }
  int16_t Open(const std::string& settings) {
    int16_t h = -1;
    const std::string name = "serial:" + device + settings;
    EXPECT_EQ(PortOpen(name.c_str(), &h, nullptr), 0) << name;
    return h;
  }
  std::string Parameter(int16_t h, const char* name) {
    char value[kPortParameterSize];
    PortGetParameter(h, name, value);
    return value;
  }

  int master = -1, slave = -1;
  std::string device;
};

struct SettingsCase {
  const char* settings;
  speed_t speed;
  tcflag_t size;
  bool parity, odd, twoStops;
  const char* text;
};
const SettingsCase kSettings[] = {
    {"", B9600, CS8, false, false, false, "9600-8N1"},
    {":19200-8E1", B19200, CS8, true, false, false, "19200-8E1"},
    {":115200-7O2", B115200, CS7, true, true, true, "115200-7O2"},
};

TEST(LineSettings, BecomeTheTerminalAttributes) {
  for (const auto& c : kSettings) {
    hostcomm::LineSettings s;
    if (*c.settings != 0) {
      ASSERT_TRUE(hostcomm::ParseLineSettings(c.settings + 1, &s)) << c.text;
    }
    EXPECT_EQ(s.Text(), c.text);
    termios t{};
    t.c_cflag = CRTSCTS | CS5;
    t.c_iflag = IXON | ICRNL;
    t.c_lflag = ICANON | ECHO;
    hostcomm::ApplyLineSettings(s, &t);
    EXPECT_EQ(::cfgetospeed(&t), c.speed) << c.text;
    EXPECT_EQ(::cfgetispeed(&t), c.speed) << c.text;
    EXPECT_EQ(t.c_cflag & CSIZE, c.size) << c.text;
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity) << c.text;
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd) << c.text;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.text;
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << c.text;
    EXPECT_EQ(t.c_iflag & (IXON | ICRNL), 0u) << c.text;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u) << c.text;
    EXPECT_EQ(t.c_cc[VMIN], 0) << c.text;
  }
}

// A pseudo-terminal keeps 8 data bits without parity whatever it is told, so
// on it only speed, stop bits and raw mode can be seen.
TEST_F(SerialPortTest, TheDeviceIsSetUpRaw) {
  for (const auto& c : kSettings) {
    const int16_t h = Open(c.settings);
    EXPECT_EQ(Parameter(h, "BOARDTYPE"), "SERIAL");
    EXPECT_EQ(Parameter(h, "SETTINGS"), c.text);
    termios t{};
    ASSERT_EQ(::tcgetattr(slave, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), c.speed) << c.text;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStops) << c.text;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.text;
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.text;
  }
}

TEST_F(SerialPortTest, CarriesBytesBothWaysUnchanged) {
  int16_t h = Open(":19200-8N1");
  // Bytes a cooked line would turn into something else.
  const auto frame = FromHex("10 1F 0A 0D 03 11 13 FF 10 17");
  EXPECT_EQ(PortWrite(h, frame.data(), static_cast<uint16_t>(frame.size())), 10);
  std::vector<uint8_t> got;
  while (got.size() < frame.size()) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, kLimitMs) <= 0) break;
    uint8_t buffer[64];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  EXPECT_EQ(Hex(got), "10 1F 0A 0D 03 11 13 FF 10 17");

  ASSERT_EQ(::write(master, frame.data(), frame.size()), 10);
  std::vector<uint8_t> in;
  ASSERT_TRUE(hostcomm::RunUntil(
      [&] {
        uint8_t buffer[64];
        uint16_t count = sizeof buffer;
        EXPECT_EQ(PortRead(h, buffer, &count), 0);
        in.insert(in.end(), buffer, buffer + count);
        return in.size() >= frame.size();
      },
      kLimitMs));
  EXPECT_EQ(Hex(in), "10 1F 0A 0D 03 11 13 FF 10 17");
}

TEST_F(SerialPortTest, Rs485OnADeviceWithoutItIsRefusedAndSaidSo) {
  int16_t h = Open("");
  EXPECT_EQ(Parameter(h, "ERROR"), "0");
  PortSetParameter(h, "RS485", "1");
  EXPECT_EQ(Parameter(h, "RS485"), "0");
  EXPECT_EQ(Parameter(h, "ERROR"), std::to_string(hostcomm::kPortUnsupported));
  EXPECT_TRUE(Logged("RS-485 direction control cannot be switched on"));
}

// The bytes master gives within kLimitMs, up to n.
std::string ReadMaster(int fd, size_t n) {
  std::vector<uint8_t> got;
  while (got.size() < n) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kLimitMs) <= 0) break;
    uint8_t buffer[64];
    const ssize_t r = ::read(fd, buffer, sizeof buffer);
    if (r <= 0) break;
    got.insert(got.end(), buffer, buffer + r);
  }
  return Hex(got);
}

// A USB adapter pulled and put back: the device under the same name goes
// away (the far end of the pseudo-terminal closes) and a new one takes the
// name. The port closes the dead device, opens the name again after its
// back-off, and carries bytes both ways on the new one.
TEST_F(SerialPortTest, AHungUpLineIsOpenedAgainByItsName) {
  namespace fs = std::filesystem;
  const fs::path link =
      fs::temp_directory_path() / ("korvane-serial-" + std::to_string(::getpid()));
  fs::remove(link);
  fs::create_symlink(device, link);
  int16_t h = -1;
  const std::string name = "serial:" + link.string() + ":19200-8N1";
  ASSERT_EQ(PortOpen(name.c_str(), &h, nullptr), 0);
  PortSetParameter(h, "RECONNECT_MS", "20");
  EXPECT_EQ(Parameter(h, "OPEN"), "1");

  ::close(master);  // the adapter is pulled
  ::close(slave);
  master = slave = -1;
  const auto frame = FromHex("10 1F 06 16 10 10 10 17");
  ASSERT_TRUE(hostcomm::RunUntil(
      [&] {
        PortWrite(h, frame.data(), static_cast<uint16_t>(frame.size()));
        return Parameter(h, "OPEN") == "0";
      },
      kLimitMs));
  EXPECT_TRUE(Logged(name + ": line lost ("));

  char newName[256];
  ASSERT_EQ(::openpty(&master, &slave, newName, nullptr, nullptr), 0);  // and put back
  fs::remove(link);
  fs::create_symlink(newName, link);
  ASSERT_TRUE(hostcomm::RunUntil([&] { return Parameter(h, "OPEN") == "1"; }, kLimitMs));
  EXPECT_TRUE(Logged(name + ": line open again"));
  EXPECT_EQ(PortWrite(h, frame.data(), static_cast<uint16_t>(frame.size())), 8);
  EXPECT_EQ(ReadMaster(master, frame.size()), "10 1F 06 16 10 10 10 17");
  ASSERT_EQ(::write(master, frame.data(), frame.size()), 8);
  std::vector<uint8_t> in;
  ASSERT_TRUE(hostcomm::RunUntil(
      [&] {
        uint8_t buffer[64];
        uint16_t count = sizeof buffer;
        EXPECT_EQ(PortRead(h, buffer, &count), 0);
        in.insert(in.end(), buffer, buffer + count);
        return in.size() >= frame.size();
      },
      kLimitMs));
  EXPECT_EQ(Hex(in), "10 1F 06 16 10 10 10 17");
  fs::remove(link);
}

}  // namespace
