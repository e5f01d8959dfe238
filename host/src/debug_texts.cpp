#include "debug_texts.h"

#include <utility>

#include "reset.h"

namespace hostcomm {
namespace {

std::vector<Channel::DebugText>& State() {
  static std::vector<Channel::DebugText> texts;
  return texts;
}

}  // namespace

void ResetDebugTexts() { State().clear(); }

// Text and data are valid only during the call: both are copied. A length of
// 0 means the data is the text itself, or nothing worth keeping.
void CollectDebugText(const char* text, const void* data, uint16_t length) {
  Channel::DebugText t;
  if (text != nullptr) t.text = text;
  if (data != nullptr && length != 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    t.data.assign(p, p + length);
  }
  State().push_back(std::move(t));
}

std::vector<Channel::DebugText> TakeDebugTexts() { return std::exchange(State(), {}); }

}  // namespace hostcomm
