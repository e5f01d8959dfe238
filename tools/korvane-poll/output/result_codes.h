// What the driver's result codes and the host codes mean, in words an
// engineer at a terminal can act on.
#pragma once

#include <cstdint>
#include <string>

namespace poll {

// Meaning of a DCB result code. Codes the driver does not define itself are
// the port library's error codes (from the port open or start).
std::string ResultMeaning(int32_t result);
// Meaning of a DCB hostResult.
std::string HostResultMeaning(int16_t hostResult);

}  // namespace poll
