// The --port argument and the script's open PORT:
//   tcp:HOST:PORT
//   serial:DEVICE[:SETTINGS][:rs485]     SETTINGS as 9600-8E1
//   sim[:CONFIG]                         the simulator in this process
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace poll {

enum class PortKind { Tcp, Serial, Sim };

struct SerialSettings {
  uint32_t baud = 9600;
  uint8_t dataBits = 8;
  char parity = 'N';  // N, E, O
  uint8_t stopBits = 1;
  std::string Text() const;  // "9600-8N1"
};

struct PortAddress {
  PortKind kind = PortKind::Sim;
  std::string host;  // tcp
  uint16_t tcpPort = 0;
  std::string device;  // serial
  SerialSettings serial;
  bool rs485 = false;
  std::string simConfig;  // sim; "" = the simulator's defaults
  std::string Text() const;
};

std::optional<PortAddress> ParsePortAddress(const std::string& text, std::string* error);
std::optional<SerialSettings> ParseSerialSettings(const std::string& text, std::string* error);

}  // namespace poll
