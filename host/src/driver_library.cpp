// Loading a driver the way the host does: load and attach the library, hand
// over the service callback, fetch the information block; and the reverse.
#include <algorithm>
#include <cstring>

#include "driver_module.h"
#include "hostcomm/host.h"
#include "log.h"
#include "ports.h"
#include "timers.h"

namespace hostcomm {

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
  DriverModule module;
  std::string problem;
  if (!LoadDriverModule(path, &module, &problem)) {
    if (error != nullptr) *error = "driver " + path + ": " + problem;
    return nullptr;
  }
  std::unique_ptr<DriverLibrary> lib(new DriverLibrary);
  lib->handle_ = module.handle;
  lib->driver_ = module.driver;
  lib->detach_ = module.detach;

  Request handOver(kCmdHandOver, 0, sizeof(HostService));
  const HostService service = ServiceFunction();
  std::memcpy(handOver.data.data(), &service, sizeof service);
  lib->Call(&handOver.dcb);

  // The driver answers with the block's address in the data area, as the
  // bytes of an object pointer.
  Request info(kCmdDriverInfo, 0, sizeof(void*));
  lib->Call(&info.dcb);
  std::memcpy(&lib->info_, info.data.data(), sizeof(void*));
  if (lib->info_ == nullptr) Log("driver " + path + ": gave no information block");
  return lib;
}

DriverLibrary::~DriverLibrary() {
  if (handle_ == nullptr) return;
  if (detach_ != nullptr) detach_();
  // Timers and receive functions pointing into the library would be called
  // after it is gone.
  const void* code = reinterpret_cast<const void*>(driver_);
  DropTimers([&](TimerFunction fn) { return SameModule(reinterpret_cast<const void*>(fn), code); });
  DropReceivers(
      [&](ReceiveFunction fn) { return SameModule(reinterpret_cast<const void*>(fn), code); });
  FreeDriverModule(handle_);
}

void DriverLibrary::Call(DCB* request) const {
  if (request == nullptr) {
    driver_(request);
    return;
  }
  // The host owns the ports it opens for the driver; see ports.h.
  const int8_t command = request->commandCode;
  const int16_t channel = request->channel;
  const uint64_t mark = PortOpenMark();
  driver_(request);
  if (command == kCmdOpenChannel && request->busy == 0) {
    if (request->result == 0) {
      GivePortsToChannel(mark, request->channel);
    } else {
      CloseUnownedPortsSince(mark);
    }
  } else if (command == kCmdCloseChannel && request->busy == 0 && request->result == 0) {
    CloseChannelPorts(channel);
  }
}

std::string DefaultDriverPath() {
  const std::string dir = ProgramDirectory();
  for (std::string relative :
       {"/", "/../lib/i386-linux-gnu/korvane/", "/../driver/", "/../../driver/"}) {
    std::replace(relative.begin(), relative.end(), '/', kPathSeparator);
    const std::string candidate = dir + relative + KORVANE_DRIVER_FILE;
    if (IsFile(candidate)) return FullPath(candidate);
  }
  return dir + kPathSeparator + KORVANE_DRIVER_FILE;
}

}  // namespace hostcomm
