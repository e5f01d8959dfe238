#include "korvane_sim/listen_address.h"

#include <charconv>

namespace korvane_sim {

std::optional<ListenAddress> ParseListenAddress(std::string_view text, std::string* error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    *error = "listen address '" + std::string(text) + "' is not HOST:PORT";
    return std::nullopt;
  }
  const std::string_view port = text.substr(colon + 1);
  // Read wider than 16 bits, so that 99999 is refused rather than cut to 34463.
  uint32_t number = 0;
  const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || number > 65535) {
    *error = "listen address '" + std::string(text) + "': the port is not a number 0..65535";
    return std::nullopt;
  }
  ListenAddress a;
  a.host = text.substr(0, colon).empty() ? "127.0.0.1" : std::string(text.substr(0, colon));
  a.port = static_cast<uint16_t>(number);
  return a;
}

}  // namespace korvane_sim
