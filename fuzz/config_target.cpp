// Arbitrary text as the host's configuration file, read by OpenChannel: every
// [KORVANE] setting with its derivations (ForceOffLine ranges, DHCaddress,
// the TCP port settings, trace and debug switches), then units taken into use
// under those settings and a first request on the bus.
//
// Input: byte 0 picks the port name: even, the fixture's loop port; odd, the
// first line of the text after it as the name, with the kinds that would
// reach a device or the network ("serial:", "tcp:") and other loop names
// turned into a kind the host does not know, so that the open fails the way
// a bad name fails. The rest is the configuration file, which the host
// serves from memory: no file is written for an input.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_bus.h"

namespace {

// A path that exists nowhere: the host serves the text there from memory.
constexpr char kConfiguration[] = "/korvane-fuzz-memory/host.ini";

std::string PortName(const std::string& line) {
  std::string lower = line;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* kind : {"serial:", "tcp:", "loop:"}) {
    if (lower.rfind(kind, 0) == 0) return "none:" + line.substr(std::string(kind).size());
  }
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::Fixture& fixture = fuzz::Fixture::Get();
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string port = fixture.loopPort();
  if ((data[0] & 1) != 0) {
    const size_t end = text.find('\n');
    port = PortName(text.substr(0, end));
    text = end == std::string::npos ? std::string() : text.substr(end + 1);
  }
  hostcomm::ServeFromMemory(kConfiguration, hostcomm::Bytes(text.begin(), text.end()));
  std::string error;
  const bool loaded = hostcomm::LoadProfile(kConfiguration, &error);
  hostcomm::StopServingFromMemory(kConfiguration);
  std::vector<std::unique_ptr<hostcomm::Request>> requests;
  if (loaded && fixture.Open(port) == 0) {
    fixture.Start();
    for (const char* unit : {"3:5", "3:6g", "1:0", "1:20", "2:7", "0:10"}) {
      requests.push_back(fuzz::InitUnit(unit));
    }
    requests.push_back(fuzz::Read(0, 0x0C, 0, 1, 0, 2, 4));
    requests.push_back(fuzz::Read(1, 0x0C, 0, 2, 7, 0, 32));
    hostcomm::Advance(1000);
  }
  fixture.Restore();
  fuzz::Release(&requests);
  // TraceToLogFile=1 appends to the trace log in the working directory.
  std::remove("KorVane.LOG");
  return 0;
}
