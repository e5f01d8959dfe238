// The reception counters as one line, so that a case compares them all at
// once and a failure shows every one: "checksum 1 short 0 framing 0 resync 1
// overflow 0 read 0".
#pragma once

#include <string>

#include "records/link_counters.h"

namespace fixture {

constexpr const char* kNothingDiscarded = "checksum 0 short 0 framing 0 resync 0 overflow 0 read 0";

std::string Text(const LinkCounters& c);

}  // namespace fixture
