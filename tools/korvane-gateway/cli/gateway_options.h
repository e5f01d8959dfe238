// The command line of korvane-gateway. Every option can also come from a
// settings file (--settings FILE, lines "option = value", as a systemd
// instance gives it); the command line wins over the file.
#pragma once

#include <string>
#include <vector>

#include "cli/cli.h"
#include "parse_result.h"

namespace gateway {

struct GatewayOptions {
  poll::Options session;  // driver, host configuration, database, port, timeout
  std::string tags;       // the tag list
  bool check = false;     // only check the tag list
  std::string flagLetters;
  // HTTP
  std::string http = "127.0.0.1:8480";  // HOST:PORT, "off": none
  std::string httpTokenFile;
  std::string webRoot;  // "" = share/korvane/gateway/web of the installation
  std::string dygraphsDir = "/usr/share/javascript/dygraphs";
  // MQTT
  std::string mqtt;  // HOST:PORT, "" = none
  std::string mqttPrefix = "korvane";
  std::string mqttCredentials;  // file: user name on the first line, password on the second
  std::string mqttCaFile;
  std::string mqttClientId;
  double maxAgeSeconds = 60;
};

struct GatewayParse {
  GatewayOptions options;
  toolcli::ParseResult result;
};

GatewayParse ParseGatewayOptions(const std::vector<std::string>& args);

// "HOST:PORT" split; false when it is not one.
bool SplitHostPort(const std::string& text, std::string* host, int* port);

}  // namespace gateway
