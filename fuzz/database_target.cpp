// Arbitrary bytes as the unit-type database korvane.dbf: through the host's
// dBASE services into the driver's load at OpenChannel, then the requests
// that use what was loaded (unit requests, reads of single points, blocks
// and scan lists, a write, the point texts with their prefixes); and the same
// bytes through the reader of "korvane-dbf dump". The host serves the table
// from memory: nothing of an input touches the file system.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dbf_file.h"
#include "description.h"
#include "fuzz_bus.h"
#include "reused_request.h"

namespace {

// A program directory that exists nowhere: the table in it is served.
constexpr char kDirectory[] = "/korvane-fuzz-memory/bin";
constexpr char kTable[] = "/korvane-fuzz-memory/bin/korvane.dbf";

void Load() {
  fuzz::Fixture& fixture = fuzz::Fixture::Get();
  hostcomm::SetProfile("HOST", "BIN", kDirectory);
  if (fixture.Open(fixture.loopPort()) != 0) {
    fixture.Restore();
    return;
  }
  fixture.Start();
  std::vector<std::unique_ptr<hostcomm::Request>> requests;
  requests.push_back(fuzz::InitUnit("3:5"));
  constexpr uint8_t kRaw = 0, kText = 7;
  // Index 0x0C and a few others, sub-indices at the ends of a block.
  const uint8_t indices[] = {0x00, 0x0C, 0x20, 0x80, 0xFF};
  const uint8_t subs[] = {0, 1, 5, 0xFF};
  // The driver formats a point text at once: one block serves them all.
  static fuzz::ReusedRequest pointText(fuzz::MakeRequest(kCmdPointText, 32));
  for (uint8_t index : indices) {
    for (uint8_t sub : subs) {
      hostcomm::Request& text = pointText.Fresh();
      text.dcb.unit = 0;
      text.dcb.index = index;
      text.dcb.subIndex = sub;
      fuzz::Submit(text);
    }
    requests.push_back(fuzz::Read(0, index, 0, 1, kRaw, 2, 4));
  }
  requests.push_back(fuzz::Read(0, 0x0C, 0, 0, kText, 1, 64));
  requests.push_back(fuzz::Read(0, 0x0C, 1, 2, kText, 0, 32));
  requests.push_back(fuzz::Write(0, 0x0C, 0, 1, kRaw, {0x10, 0x00}, 16, 0));
  hostcomm::Advance(1000);
  fixture.Restore();
  fuzz::Release(&requests);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Fixture::Get();  // set up first: setting up resets the host
  hostcomm::ServeFromMemory(kTable, hostcomm::Bytes(data, data + size));
  Load();
  hostcomm::StopServingFromMemory(kTable);

  std::vector<korvane_dbf::Row> rows;
  int deleted = 0;
  std::string error;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  if (korvane_dbf::ReadDatabaseBytes(kTable, bytes, &rows, &deleted, &error)) {
    korvane_dbf::FormatDescription(rows, kTable);
  }
  return 0;
}
