// Settings of the channel's port, through the port library's own calls, as
// an I/O server's port configuration would set them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cli/port_address.h"

namespace poll {

// The settings a port of that kind takes (TCP: RECONNECT_MS, ...).
const std::vector<std::string>& PortSettingNames(PortKind kind);

std::string PortParameter(int16_t handle, const std::string& name);
// Sets each one and reads back the port's ERROR; false with the reason when
// the port refused one.
bool ApplyPortSettings(int16_t handle,
                       const std::vector<std::pair<std::string, std::string>>& settings,
                       std::string* error);

}  // namespace poll
