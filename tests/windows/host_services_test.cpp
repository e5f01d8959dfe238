// The Windows parts of the host stand-in: its configuration-file reader, its
// dBASE reader behind the service callback, TCP over Winsock, and the serial
// lines it leaves out.
#include <cctype>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "hostcomm/win32_headers.h"
#include "records/host/hostcomm.h"
#include "shared/profile_line_cases.h"
#include "shared/tcp_port_cases.h"
#include "support/hex.h"
#include "windows_fixture.h"

namespace windows_test {
namespace {

// A file name of this test's own, in the test's working directory.
std::string OwnFile(const std::string& suffix) {
  // There is a current test only while one runs, so this must not be called from static
  // initialisation. ALineAtTheLimitIsReadWhole gets "ProfileTest.ALineAtTheLimitIsReadWhole.ini";
  // a second file with the same suffix in one test replaces the first.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name() + suffix;
}

// Binary mode keeps line ends and zero bytes exactly as given. The temporary stream closes at the
// end of the statement, so the file is complete before anything reads it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// ---- Configuration file ------------------------------------------------------

class ProfileTest : public WindowsTest {};

// The text mixes what the reader has to accept: a byte order mark, both line ends, '=' and ':' as
// separators, both comment marks and an indented continuation line.
TEST_F(ProfileTest, ReadsSectionsNamesAndValuesAsTheHostDoes) {
  const std::string path = OwnFile(".ini");
  WriteFile(path,
            "\xEF\xBB\xBF; the host's configuration\r\n"
            "[KORVANE]\r\n"
            "CacheLiveTime = 9999\r\n"
            "IdleSlowDown=12abc ; inline comment\r\n"
            "# a comment of the other kind\r\n"
            "DHCaddress: 3:7\r\n"
            "ForceOffLine = 1:5;1:6\r\n"
            "CacheLiveTime = 1\r\n"
            "[Paths] ; a comment behind the section\n"
            "bin = c:\\scada\\bin\n"
            "Path=first\n"
            "   second\n");
  std::string error;
  ASSERT_TRUE(hostcomm::LoadProfile(path, &error)) << error;
  const struct {
    const char* section;
    const char* name;
    const char* value;
  } cases[] = {
      {"KORVANE", "CacheLiveTime", "9999"},  // the first occurrence wins
      {"korvane", "idleslowdown", "12abc"},
      {"KORVANE", "DHCaddress", "3:7"},
      {"KORVANE", "ForceOffLine", "1:5;1:6"},  // ';' without a blank before it is text
      {"paths", "BIN", "c:\\scada\\bin"},
      {"Paths", "Path", "first"},  // the continuation line adds nothing to the first value
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.name);
    // Several cases spell the section or name in another case than the file does, so the lookup
    // has to ignore case.
    EXPECT_STREQ(ProfileGetString(c.section, c.name, "(default)"), c.value);
  }
  // The number ends at the first character that is not a digit: "12abc" gives 12, not the default
  // 6.
  EXPECT_EQ(ProfileGetInt("KORVANE", "IdleSlowDown", 6), 12);
  EXPECT_STREQ(ProfileGetString("KORVANE", "Missing", "(default)"), "(default)");
}

TEST_F(ProfileTest, AMissingOrBrokenFileIsAnErrorWithItsReason) {
  std::string error;
  EXPECT_FALSE(hostcomm::LoadProfile("no\\such\\file.ini", &error));
  EXPECT_NE(error.find("no\\such\\file.ini"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
  const struct {
    const char* text;
    const char* line;
  } broken[] = {
      {"[KORVANE]\nthis line has no equals sign\n", ":2:"},
      {"[KORVANE\nCacheLiveTime=1\n", ":1:"},
      {"a=1\n\n\nb\nc\n", ":4:"},  // the first bad line is named
  };
  for (const auto& b : broken) {
    SCOPED_TRACE(b.text);
    const std::string path = OwnFile(".ini");
    WriteFile(path, b.text);
    EXPECT_FALSE(hostcomm::LoadProfile(path, &error));
    EXPECT_NE(error.find(b.line), std::string::npos) << error;
  }
}

TEST_F(ProfileTest, ALongCommentLineStaysAComment) {
  profile_line_cases::ALongCommentLineStaysAComment(OwnFile(".ini"));
}

TEST_F(ProfileTest, ALineAtTheLimitIsReadWhole) {
  profile_line_cases::ALineAtTheLimitIsReadWhole(OwnFile(".ini"));
}

TEST_F(ProfileTest, ALongerLineRefusesTheFileNamingTheLine) {
  profile_line_cases::ALongerLineRefusesTheFileNamingTheLine(OwnFile(".ini"));
}

// ---- dBASE tables ------------------------------------------------------------

struct DbfField {
  std::string name;
  uint8_t length;
};

// A dBASE III table of character fields; records starting with '*' are
// deleted.
std::string Table(const std::vector<DbfField>& fields, const std::vector<std::string>& records) {
  // Starts at 1 for the deletion mark in front of each record. Fields of 10 and 12 characters give
  // 23.
  uint16_t recordLength = 1;
  for (const auto& f : fields) recordLength = static_cast<uint16_t>(recordLength + f.length);
  // The file header takes 32 bytes, each field descriptor another 32, and the end mark 1: two
  // fields give 97.
  const auto headerLength = static_cast<uint16_t>(32 + 32 * fields.size() + 1);
  std::string b(32, '\0');
  b[0] = 0x03;
  // Only the low byte of the record count is written, so a table built here must hold fewer than
  // 256 records.
  b[4] = static_cast<char>(records.size());
  // Both lengths are stored low byte first.
  b[8] = static_cast<char>(headerLength & 0xFF);
  b[9] = static_cast<char>(headerLength >> 8);
  b[10] = static_cast<char>(recordLength & 0xFF);
  b[11] = static_cast<char>(recordLength >> 8);
  for (const auto& f : fields) {
    std::string d(32, '\0');
    // Replaces as many bytes as the name has, so the descriptor stays 32 bytes long. A name of at
    // most 10 characters leaves a zero byte before the type at byte 11.
    d.replace(0, f.name.size(), f.name);
    d[11] = 'C';
    d[16] = static_cast<char>(f.length);
    b += d;
  }
  b += '\x0D';
  for (const std::string& r : records) {
    std::string record = r;
    // Pads a short record with blanks and cuts a long one. " 0x010253" grows from 9 to 23
    // characters, which leaves its second field blank.
    record.resize(recordLength, ' ');
    b += record;
  }
  return b + '\x1A';
}

class DbfTest : public WindowsTest {
 protected:
  // A failed open is reported without ending the test; the handle then stays -1 unless the service
  // changed it.
  int16_t Open(const std::string& path) {
    int16_t handle = -1;
    EXPECT_EQ(service_(kSvcDbOpen, &handle, 0, path.c_str()), 0) << path;
    return handle;
  }
  // "(none)" stands for a refused call, which keeps it apart from the empty text of a blank field.
  std::string Field(int16_t handle, const char* name) {
    const char* text = nullptr;
    if (service_(kSvcDbGetField, handle, name, &text) != 0) return "(none)";
    return text;
  }
  // The result code is not looked at: -1 shows that the service filled in no count.
  int32_t Count(int16_t handle) {
    int32_t count = -1;
    service_(kSvcDbRecordCount, handle, &count);
    return count;
  }

  HostService service_ = hostcomm::ServiceFunction();
};

TEST_F(DbfTest, WalksTheLiveRecordsWithTrimmedTexts) {
  const std::string path = OwnFile(".dbf");
  // The last record needs its explicit length of 18, since a plain literal would end at the zero
  // byte and lose "junk".
  WriteFile(path, Table({{"UNIT_TYPE", 10}, {"TEMPLATE", 12}},
                        {" 0x010033  SP%u.%u", "*0x010133  deleted", " 0x010253",
                         std::string(" 0x0C0213  AB\0junk", 18)}));
  const int16_t h = Open(path);
  // Four records are written and one is marked deleted; the count leaves it out, as the walk below
  // does.
  EXPECT_EQ(Count(h), 3);
  ASSERT_EQ(service_(kSvcDbFirst, h), 0);
  EXPECT_EQ(Field(h, "UNIT_TYPE"), "0x010033");
  EXPECT_EQ(Field(h, "template"), "SP%u.%u");
  EXPECT_EQ(Field(h, "NO_SUCH"), "(none)");
  ASSERT_EQ(service_(kSvcDbNext, h), 0);
  EXPECT_EQ(Field(h, "UNIT_TYPE"), "0x010253");
  EXPECT_EQ(Field(h, "TEMPLATE"), "");
  ASSERT_EQ(service_(kSvcDbNext, h), 0);
  EXPECT_EQ(Field(h, "TEMPLATE"), "AB");  // a zero byte ends the text
  EXPECT_NE(service_(kSvcDbNext, h), 0);
  EXPECT_EQ(Field(h, "UNIT_TYPE"), "(none)");  // past the end
  service_(kSvcDbClose, h);
  // A closed handle has to be refused.
  EXPECT_NE(service_(kSvcDbFirst, h), 0);
}

TEST_F(DbfTest, ReadsTheSampleDatabaseThatKorvaneDbfWrote) {
  // The description holds one parameter per line that starts with a number.
  std::ifstream description(KORVANE_SOURCE_DIR "/examples/korvane.txt");
  ASSERT_TRUE(description.good());
  int32_t rows = 0;
  for (std::string line; std::getline(description, line);) {
    const size_t first = line.find_first_not_of(" \t");
    // The cast is needed because isdigit is undefined for a negative char.
    if (first != std::string::npos && std::isdigit(static_cast<unsigned char>(line[first]))) ++rows;
  }
  const int16_t h = Open(SampleDatabase());
  EXPECT_EQ(Count(h), rows);
  ASSERT_EQ(service_(kSvcDbFirst, h), 0);
  EXPECT_EQ(Field(h, "UNIT_TYPE"), "0x010033");
  EXPECT_EQ(Field(h, "TEMPLATE"), "SP%u.%u");
}

TEST_F(DbfTest, TablesThatDoNotFitTheirFileAreRefused) {
  // One field of 10 makes a 65-byte header and an 11-byte record, 77 bytes with the end mark. Each
  // case below spoils one value of it.
  const std::string good = Table({{"UNIT_TYPE", 10}}, {" 0x010033"});
  // Setting byte 9 to 0x10 turns the header length 0x0041 into 0x1041, or 4161, far past the 77
  // bytes. Setting byte 8 to 8 puts it inside the 32-byte file header, and byte 48 is the length
  // of the first field.
  auto with = [&](size_t at, char value) {
    std::string b = good;
    b[at] = value;
    return b;
  };
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"shorter than a header", good.substr(0, 20)},
      {"header length past the end of the file", with(9, 0x10)},
      {"header length inside the file header", with(8, 8)},
      {"field longer than the record", with(32 + 16, 40)},
      {"record length 0", with(10, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = OwnFile(".dbf");
    WriteFile(path, c.bytes);
    int16_t handle = -1;
    EXPECT_NE(service_(kSvcDbOpen, &handle, 0, path.c_str()), 0);
    // A refused open must leave the caller's handle untouched.
    EXPECT_EQ(handle, -1);
  }
  // More records announced than the file holds: only those there are read.
  const std::string path = OwnFile(".dbf");
  WriteFile(path, with(4, 100));
  const int16_t h = Open(path);
  EXPECT_EQ(Count(h), 1);
}

TEST_F(DbfTest, OnlyTheRecordsTheFileHoldsAreRead) {
  // Bytes 4-7 claim 1,000 or 0x7FFFFFFF records, or the file ends inside its
  // second record: the count and the walk stop at the last whole record, and
  // a field past it is a failure.
  const std::string table =
      Table({{"UNIT_TYPE", 10}, {"TEMPLATE", 12}}, {" 0x010033  SP%u.%u", " 0x010153"});
  // Writes all four count bytes, low byte first: 1000 becomes E8 03 00 00.
  auto claiming = [&](uint32_t count) {
    std::string b = table;
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>(count >> (8 * i));
    return b;
  };
  // The whole table has 144 bytes: 97 of header, two records of 23 and the end mark. Cutting 10
  // leaves 14 bytes of the second record, so one whole record remains.
  const struct {
    const char* what;
    std::string bytes;
    int32_t count;
  } cases[] = {
      {"a thousand", claiming(1000), 2},
      {"the largest count", claiming(0x7FFFFFFF), 2},
      {"cut inside the second record", table.substr(0, table.size() - 10), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = OwnFile(".dbf");
    WriteFile(path, c.bytes);
    const int16_t h = Open(path);
    EXPECT_EQ(Count(h), c.count);
    int32_t walked = 0;
    for (int32_t rc = service_(kSvcDbFirst, h); rc == 0; rc = service_(kSvcDbNext, h)) {
      EXPECT_EQ(Field(h, "UNIT_TYPE"), walked == 0 ? "0x010033" : "0x010153");
      ++walked;
    }
    EXPECT_EQ(walked, c.count);
    // Asking again after the end must go on failing instead of starting over.
    EXPECT_NE(service_(kSvcDbNext, h), 0);
    EXPECT_EQ(Field(h, "UNIT_TYPE"), "(none)");
    service_(kSvcDbClose, h);
  }
}

// ---- Ports -------------------------------------------------------------------

using tcp_port_cases::kLimitMs;

// Winsock for the test's own sockets.
class WinsockUser {
 public:
  // Winsock counts its startups per process, so several of these objects may live at once as long
  // as each startup has its cleanup.
  WinsockUser() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
  }
  ~WinsockUser() { ::WSACleanup(); }
  // A copy would run a second cleanup for one startup.
  WinsockUser(const WinsockUser&) = delete;
  WinsockUser& operator=(const WinsockUser&) = delete;
};

// The test's sockets through Winsock, which is started while it lives.
struct WinsockNet {
  using Socket = SOCKET;
  static constexpr Socket kNone = INVALID_SOCKET;

  // A listening socket on 127.0.0.1; port 0 picks a free one.
  class Listener {
   public:
    explicit Listener(uint16_t port = 0) {
      socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      // Without blocking, Accept returns kNone at once when no connection is waiting.
      u_long nonBlocking = 1;
      ::ioctlsocket(socket_, FIONBIO, &nonBlocking);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      // A port that is already taken leaves bound_ false and raises nothing, so bound() has to be
      // asked before the listener is relied on.
      bound_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
               ::listen(socket_, 4) == 0;
      // Reads the address back, because with port 0 the real port is known only after the bind.
      int length = sizeof a;
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &length);
      port_ = ntohs(a.sin_port);
    }
    ~Listener() { ::closesocket(socket_); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    // The caller owns the returned socket and ends it with Close. It inherits the non-blocking
    // mode of the listener, which is why the readers below wait in select first.
    Socket Accept() { return ::accept(socket_, nullptr, nullptr); }
    bool bound() const { return bound_; }
    uint16_t port() const { return port_; }

   private:
    // As a member it starts Winsock before the constructor body makes the socket and stops it
    // after the destructor body has closed it.
    WinsockUser winsock_;
    SOCKET socket_ = INVALID_SOCKET;
    bool bound_ = false;
    uint16_t port_ = 0;
  };

  // Reads exactly n bytes from a peer socket, waiting at most kLimitMs.
  static std::string ReadPeer(Socket s, size_t n) {
    std::vector<uint8_t> got;
    while (got.size() < n) {
      // select overwrites the set, so it is filled anew on each pass.
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(s, &readable);
      timeval limit{static_cast<long>(kLimitMs / 1000), 0};
      // The limit counts for each wait separately. A timeout, an error or a closed connection ends
      // the loop, and the bytes so far are returned.
      if (::select(0, &readable, nullptr, nullptr, &limit) <= 0) break;
      char buffer[256];
      const int r = ::recv(s, buffer, sizeof buffer, 0);
      if (r <= 0) break;
      got.insert(got.end(), buffer, buffer + r);
    }
    return Hex(got);
  }
  // True for an orderly end as well as for a reset. Silence up to the limit gives false, and so
  // does a byte that arrives, which is consumed.
  static bool PeerClosed(Socket s) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval limit{static_cast<long>(kLimitMs / 1000), 0};
    if (::select(0, &readable, nullptr, nullptr, &limit) <= 0) return false;
    char byte = 0;
    return ::recv(s, &byte, 1, 0) <= 0;
  }
  static long Send(Socket s, const std::vector<uint8_t>& bytes) {
    return ::send(s, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                  0);
  }
  // In host byte order; 0 if the socket has no peer, since the address starts zeroed.
  static uint16_t PeerPort(Socket s) {
    sockaddr_in from{};
    int length = sizeof from;
    ::getpeername(s, reinterpret_cast<sockaddr*>(&from), &length);
    return ntohs(from.sin_port);
  }
  static void Close(Socket s) { ::closesocket(s); }

  WinsockUser winsock_;
};

// The case bodies come from the shared template, set up with the Windows fixture and the sockets
// above; each TEST_F below only registers one of them.
class TcpPortTest : public tcp_port_cases::TcpPortCases<WindowsTest, WinsockNet> {};

TEST_F(TcpPortTest, ConnectsFromTheLocalPortAndCarriesBytesBothWays) {
  ConnectsFromTheLocalPortAndCarriesBytesBothWays();
}

TEST_F(TcpPortTest, ReconnectsByItselfAfterTheListenerDrops) {
  ReconnectsByItselfAfterTheListenerDrops();
}

TEST_F(TcpPortTest, WaitsLongerAfterEachFailedAttempt) { WaitsLongerAfterEachFailedAttempt(); }

TEST_F(TcpPortTest, ClosingAChannelEndsItsConnection) {
  std::string error;
  // This case needs a channel, so it loads the driver itself and keeps it loaded until the body
  // has returned.
  auto driver = hostcomm::DriverLibrary::Load(hostcomm::DefaultDriverPath(), &error);
  ASSERT_NE(driver, nullptr) << error;
  ClosingAChannelEndsItsConnection(*driver);
}

// Serial lines are COM ports (the line itself is tested under wine against
// the simulator on a pseudo-terminal, tests/windows/tools_under_wine.sh): a
// COM port that is not there fails to open with its device name in the log,
// malformed settings are a bad name, and neither is an unknown kind.
TEST_F(WindowsTest, ComPortsThatDoNotOpenSaySo) {
  const struct {
    const char* name;
    int16_t result;
    const char* logged;
  } cases[] = {
      {"serial:COM31", hostcomm::kPortOpenFailed, "cannot open \\\\.\\COM31"},
      {"serial:com42:19200-8E1", hostcomm::kPortOpenFailed, "cannot open \\\\.\\com42"},
      {"serial:COM31:19200-9E1", hostcomm::kPortBadName, "not of the form 9600-8N1"},
  };
  for (const auto& c : cases) {
    int16_t handle = -1;
    EXPECT_EQ(PortOpen(c.name, &handle, nullptr), c.result) << c.name;
    EXPECT_EQ(handle, -1) << c.name;
    EXPECT_TRUE(Logged(c.logged)) << c.name;
  }
}

}  // namespace
}  // namespace windows_test
