#include "support/link_counters_text.h"

namespace fixture {

std::string Text(const LinkCounters& c) {
  auto n = [](unsigned v) { return std::to_string(v); };
  return "checksum " + n(c.badChecksums) + " short " + n(c.shortFrames) + " framing " +
         n(c.badFraming) + " resync " + n(c.resynchronisations) + " overflow " + n(c.overflows) +
         " read " + n(c.readFailures);
}

}  // namespace fixture
