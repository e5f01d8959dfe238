// SHA-256 of a byte string, for the digest of the database a parameter set
// was read with.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace poll {

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::span<const uint8_t> bytes);
// The digest of a file's bytes; nothing when it cannot be read.
std::optional<std::string> FileSha256Hex(const std::string& path);

}  // namespace poll
