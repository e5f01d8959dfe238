// MessageBoxA and Sleep as the driver sees them on Linux: a message box is
// recorded and logged and answered with OK at once; a pause is recorded and
// taken on the host's clock.
#include <cstdint>

#include "clock.h"
#include "hostcomm/host.h"
#include "log.h"
#include "reset.h"

namespace hostcomm {
namespace {

struct Records {
  std::vector<MessageBoxRecord> boxes;
  std::vector<uint32_t> sleeps;
};

Records& State() {
  static Records r;
  return r;
}

}  // namespace

void ResetRecords() { State() = Records{}; }
const std::vector<MessageBoxRecord>& MessageBoxes() { return State().boxes; }
const std::vector<uint32_t>& Sleeps() { return State().sleeps; }

}  // namespace hostcomm

extern "C" {

int MessageBoxA(void*, const char* text, const char* caption, uint32_t type) {
  hostcomm::MessageBoxRecord r{text != nullptr ? text : "", caption != nullptr ? caption : "",
                               type};
  hostcomm::Log("message box [" + r.caption + "]: " + r.text);
  hostcomm::State().boxes.push_back(std::move(r));
  constexpr int kIdOk = 1;
  return kIdOk;
}

void Sleep(uint32_t milliseconds) {
  hostcomm::State().sleeps.push_back(milliseconds);
  hostcomm::Pause(milliseconds);
}

}  // extern "C"
