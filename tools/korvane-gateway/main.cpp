// korvane-gateway: the points of a Korvane bus line served to MQTT, HTTP and
// Prometheus, read and written through the driver library.
#include <iostream>

#include "cli/gateway_options.h"
#include "run/gateway_run.h"
#include "session/session.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  gateway::GatewayParse parsed = gateway::ParseGatewayOptions(args);
  if (auto exit = toolcli::Finish(parsed.result, "korvane-gateway", std::cout, std::cerr)) {
    return *exit;
  }
  if (parsed.options.check) return gateway::CheckTags(parsed.options, std::cout, std::cerr);
  poll::InstallSignalHandlers();
  return gateway::RunGateway(parsed.options, std::cerr);
}
