// Reading the host's request block. The block is packed: its fields are
// read by value, never bound to references, which could be misaligned.
#pragma once

#include <cstdint>
#include <string>

#include "host_records.h"
#include "output/result_codes.h"

namespace poll {

inline int32_t ResultOf(const DCB& d) { return d.result; }
inline int16_t HostResultOf(const DCB& d) { return d.hostResult; }
inline uint32_t ElapsedOf(const DCB& d) { return d.elapsed; }
inline int16_t UnitOf(const DCB& d) { return d.unit; }
inline std::string Meaning(int32_t result) { return ResultMeaning(result); }

}  // namespace poll
