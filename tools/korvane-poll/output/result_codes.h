// What the driver's result codes and the host codes mean, in words an
// engineer at a terminal can act on.
#pragma once

#include <cstdint>
#include <string>

namespace poll {

// Meaning of a DCB result code. Codes the driver does not define itself are
// the port library's error codes (from the port open or start).
std::string ResultMeaning(int32_t result);
// Meaning of the result of a channel's open (OpenChannel, InitChannel):
// the codes the driver's open sets itself, else the port library's codes,
// which may share a number with a request's code (0x101, an unknown kind
// of port, is a request's 257 "out of memory").
std::string OpenResultMeaning(int32_t result);
// Meaning of a DCB hostResult.
std::string HostResultMeaning(int16_t hostResult);

}  // namespace poll
