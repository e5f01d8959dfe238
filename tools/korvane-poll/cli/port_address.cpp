#include "cli/port_address.h"

#include <cctype>
#include <cstdlib>

namespace poll {
namespace {

bool ParseDecimal(const std::string& s, unsigned long maximum, unsigned long* out) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  *out = std::strtoul(s.c_str(), nullptr, 10);
  return *out <= maximum;
}

constexpr uint32_t kBauds[] = {300,    600,    1200,    1800,    2400,    4800,   9600,
                               19200,  38400,  57600,   115200,  230400,  460800, 500000,
                               576000, 921600, 1000000, 1152000, 1500000, 2000000};

std::string UnknownSerialField(const std::string& text, const std::string& field) {
  return "bad port '" + text + "': unknown serial field '" + field +
         "' (settings as 9600-8E1, option rs485)";
}

}  // namespace

std::string SerialSettings::Text() const {
  return std::to_string(baud) + "-" + std::to_string(dataBits) + parity + std::to_string(stopBits);
}

std::string PortAddress::Text() const {
  switch (kind) {
    case PortKind::Tcp:
      return "tcp:" + host + ":" + std::to_string(tcpPort);
    case PortKind::Serial:
      return "serial:" + device + ":" + serial.Text() + (rs485 ? ":rs485" : "");
    case PortKind::Sim:
      return simConfig.empty() ? "sim" : "sim:" + simConfig;
  }
  return "sim";
}

std::optional<SerialSettings> ParseSerialSettings(const std::string& text, std::string* error) {
  SerialSettings s;
  auto bad = [&] {
    *error = "bad serial settings '" + text +
             "': BAUD[-DPS], e.g. 9600-8E1 (data bits 5-8, parity N, E or O, stop bits 1 or 2)";
    return std::nullopt;
  };
  size_t dash = text.find('-');
  unsigned long baud = 0;
  if (!ParseDecimal(text.substr(0, dash), 4000000, &baud)) return bad();
  bool known = false;
  for (uint32_t b : kBauds) known = known || b == baud;
  if (!known) {
    *error = "unsupported baud rate " + std::to_string(baud) + " in '" + text + "'";
    return std::nullopt;
  }
  s.baud = static_cast<uint32_t>(baud);
  if (dash != std::string::npos) {
    std::string frame = text.substr(dash + 1);
    if (frame.size() != 3) return bad();
    char parity = static_cast<char>(std::toupper(static_cast<unsigned char>(frame[1])));
    if (frame[0] < '5' || frame[0] > '8' || (parity != 'N' && parity != 'E' && parity != 'O') ||
        (frame[2] != '1' && frame[2] != '2')) {
      return bad();
    }
    s.dataBits = static_cast<uint8_t>(frame[0] - '0');
    s.parity = parity;
    s.stopBits = static_cast<uint8_t>(frame[2] - '0');
  }
  return s;
}

std::optional<PortAddress> ParsePortAddress(const std::string& text, std::string* error) {
  PortAddress parsed;
  if (text == "sim" || text.rfind("sim:", 0) == 0) {
    parsed.kind = PortKind::Sim;
    if (text.size() > 4) parsed.simConfig = text.substr(4);
    return parsed;
  }
  if (text.rfind("tcp:", 0) == 0) {
    parsed.kind = PortKind::Tcp;
    std::string rest = text.substr(4);
    size_t colon = rest.rfind(':');
    unsigned long port = 0;
    if (colon == std::string::npos || colon == 0 ||
        !ParseDecimal(rest.substr(colon + 1), 65535, &port) || port == 0) {
      *error = "bad port '" + text + "': tcp:HOST:PORT, e.g. tcp:127.0.0.1:4001";
      return std::nullopt;
    }
    parsed.host = rest.substr(0, colon);
    parsed.tcpPort = static_cast<uint16_t>(port);
    return parsed;
  }
  if (text.rfind("serial:", 0) == 0) {
    parsed.kind = PortKind::Serial;
    std::string rest = text.substr(7);
    // The device is the first field; settings and options follow, each
    // after a colon.
    size_t colon = rest.find(':');
    parsed.device = rest.substr(0, colon);
    if (parsed.device.empty()) {
      *error = "bad port '" + text + "': serial:DEVICE[:SETTINGS][:rs485], e.g. " +
               "serial:/dev/ttyUSB0:9600-8E1";
      return std::nullopt;
    }
    bool settingsSeen = false;
    while (colon != std::string::npos) {
      size_t next = rest.find(':', colon + 1);
      std::string field =
          rest.substr(colon + 1, next == std::string::npos ? next : next - colon - 1);
      if (field == "rs485") {
        parsed.rs485 = true;
      } else if (!settingsSeen && !field.empty() &&
                 std::isdigit(static_cast<unsigned char>(field[0]))) {
        auto settings = ParseSerialSettings(field, error);
        if (!settings) return std::nullopt;
        parsed.serial = *settings;
        settingsSeen = true;
      } else {
        *error = UnknownSerialField(text, field);
        return std::nullopt;
      }
      colon = next;
    }
    return parsed;
  }
  *error =
      "bad port '" + text + "': tcp:HOST:PORT, serial:DEVICE[:SETTINGS][:rs485] or sim[:CONFIG]";
  return std::nullopt;
}

}  // namespace poll
