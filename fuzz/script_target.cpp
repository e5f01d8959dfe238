// Arbitrary text as a korvane-poll script: every line through the script
// parser (words, quotes, points in all three forms, value types, flags), the
// value of every write through its encoding, and every point back into the
// driver's form, which must parse to the same point.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "modes/script.h"
#include "points/points.h"
#include "points/unit_types.h"
#include "points/values.h"

namespace {

// The fuzz database's rows: prefixes AB (index 12) and TX (index 32).
const poll::UnitTypes& Types() {
  static const poll::UnitTypes types = poll::UnitTypes::FromRows({
      {"0x0C0013", "AB%u.%u"},
      {"0x0C0153", ""},
      {"0x0C0233", ""},
      {"0x0C0300", ""},
      {"0x0C0460", ""},
      {"0x0C0590", ""},
      {"0x200023", "TX%u.%u"},
      {"0x200113", ""},
      {"0x370070", ""},
      {"0x800013", ""},
      {"0x800150", ""},
  });
  return types;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The lines as std::getline gives them: up to each '\n', the last one also
  // without it, no line after a final '\n'.
  const char* text = reinterpret_cast<const char*>(data);
  std::string line;
  size_t at = 0;
  for (int number = 1; number <= 64 && at < size; ++number) {
    const void* found = std::memchr(text + at, '\n', size - at);
    const size_t end =
        found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text) : size;
    line.assign(text + at, end - at);
    at = end + 1;
    std::string error;
    const auto command = poll::ParseScriptLine(line, number, &Types(), &error);
    if (!command) continue;
    if (command->op == poll::ScriptOp::Write) {
      poll::EncodeValue(command->type, command->value, &error);
    }
    if (command->op == poll::ScriptOp::Read || command->op == poll::ScriptOp::Write ||
        command->op == poll::ScriptOp::Point) {
      const std::string text = poll::FormatPoint(command->point, &Types());
      const auto again = poll::ParsePoint(text, &Types(), &error);
      if (!again || !(*again == command->point)) {
        std::fprintf(stderr, "point %s does not read back as itself\n", text.c_str());
        std::abort();
      }
    }
  }
  return 0;
}
