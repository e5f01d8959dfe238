// The gateway's run: the tag list read and checked, the channel set up, the
// HTTP and MQTT sides started, and the bus loop until SIGINT or SIGTERM.
#pragma once

#include <ostream>

#include "cli/gateway_options.h"

namespace gateway {

// --check: the tag list checked; 0 when every row is right.
int CheckTags(const GatewayOptions& options, std::ostream& out, std::ostream& err);
// The exit status: 0 after a signal, 3 when setting up failed.
int RunGateway(const GatewayOptions& options, std::ostream& log);

}  // namespace gateway
