#include "session/port_settings.h"

#include <hostcomm/host.h>

#include <cstdlib>

#include "hostcomm.h"

namespace poll {
namespace {

std::string RefusedSetting(const std::string& name, const std::string& value,
                           const std::string& code) {
  return "port setting " + name + "=" + value +
         " refused: " + hostcomm::PortErrorText(static_cast<int16_t>(std::atoi(code.c_str())));
}

}  // namespace

const std::vector<std::string>& PortSettingNames(PortKind kind) {
  static const std::vector<std::string> tcp = {"RECONNECT_MS", "RECONNECT_MAX_MS",
                                               "CONNECT_TIMEOUT_MS", "TCP_NODELAY", "LOCALPORT"};
  static const std::vector<std::string> serial = {"RS485", "RECONNECT_MS", "RECONNECT_MAX_MS"};
  static const std::vector<std::string> none;
  switch (kind) {
    case PortKind::Tcp:
      return tcp;
    case PortKind::Serial:
      return serial;
    case PortKind::Sim:
      return none;
  }
  return none;
}

std::string PortParameter(int16_t handle, const std::string& name) {
  char value[kPortParameterSize] = {};
  PortGetParameter(handle, name.c_str(), value);
  value[kPortParameterSize - 1] = 0;
  return value;
}

bool ApplyPortSettings(int16_t handle,
                       const std::vector<std::pair<std::string, std::string>>& settings,
                       std::string* error) {
  for (const auto& [name, value] : settings) {
    PortSetParameter(handle, name.c_str(), value.c_str());
    const std::string code = PortParameter(handle, "ERROR");
    if (!code.empty() && code != "0") {
      *error = RefusedSetting(name, value, code);
      return false;
    }
  }
  return true;
}

}  // namespace poll
