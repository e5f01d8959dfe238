// The TCP address the simulator listens on (for the driver, or for control
// commands): "127.0.0.1:20700", "localhost:20700", ":20700" for loopback,
// port 0 for any free port.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane_sim {

struct ListenAddress {
  std::string host;  // "127.0.0.1" when the text gave none
  uint16_t port = 0;
};

// Nothing, with the reason in error, when the text is not HOST:PORT with a
// port 0..65535.
std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string* error);

}  // namespace korvane_sim
