// The port library's C functions over the table of open ports. The driver
// never closes a port itself: the host closes a channel's port when the
// channel's CloseChannel completes (or its OpenChannel fails), and every port
// when the port library is closed (command 22) or the host is reset.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <vector>

#include "driver_calls.h"
#include "hostcomm.h"
#include "hostcomm/host.h"
#include "log.h"
#include "ports.h"
#include "reset.h"

namespace hostcomm {
namespace {

struct Library {
  std::map<int16_t, std::unique_ptr<Port>> ports;
  int16_t lastHandle = 0;
  uint64_t opened = 0;  // ports opened so far
  bool refuse = false;
  hostcomm::PortTap tap;
};

Library& State() {
  static Library l;
  return l;
}

int16_t FreeHandle() {
  auto& l = State();
  for (int i = 0; i < 0x7fff; ++i) {
    l.lastHandle = static_cast<int16_t>(l.lastHandle == 0x7fff ? 1 : l.lastHandle + 1);
    if (l.ports.find(l.lastHandle) == l.ports.end()) return l.lastHandle;
  }
  return 0;
}

bool StartsWith(const std::string& s, const char* prefix) {
  const size_t n = std::strlen(prefix);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

void ResetPorts() {
  // lastHandle stays: a handle kept from before a reset must not reach a
  // port opened after it.
  auto& l = State();
  l.ports.clear();
  l.refuse = false;
  l.tap = nullptr;
}

void SetPortTap(PortTap tap) { State().tap = std::move(tap); }

std::function<void()> SavePorts() {
  // Ports opened since are dropped; ports closed since (with their channel)
  // are opened again by name under their old handle.
  std::vector<std::pair<int16_t, std::string>> kept;
  for (const auto& [handle, port] : State().ports) kept.emplace_back(handle, port->name());
  return [kept] {
    auto& ports = State().ports;
    auto isKept = [&kept](int16_t h) {
      return std::any_of(kept.begin(), kept.end(), [h](const auto& k) { return k.first == h; });
    };
    for (auto it = ports.begin(); it != ports.end();) {
      it = isKept(it->first) ? std::next(it) : ports.erase(it);
    }
    for (const auto& [handle, name] : kept) {
      if (ports.count(handle) != 0) continue;
      std::unique_ptr<Port> port;
      if (OpenPort(name, &port) == kPortOk) ports[handle] = std::move(port);
    }
  };
}

void RefusePortLibrary(bool refuse) { State().refuse = refuse; }

int16_t OpenPort(const std::string& name, std::unique_ptr<Port>* port) {
  if (StartsWith(name, "loop:")) return OpenLoopPort(name.substr(5), port);
  if (StartsWith(name, "tcp:")) return OpenTcpPort(name, name.substr(4), port);
  if (StartsWith(name, "serial:")) return OpenSerialPort(name, name.substr(7), port);
  return kPortUnknownKind;
}

Port* FindPort(int16_t handle) {
  auto& ports = State().ports;
  auto it = ports.find(handle);
  return it != ports.end() ? it->second.get() : nullptr;
}

void ForEachPort(const std::function<void(Port&)>& fn) {
  for (auto& [handle, port] : State().ports) fn(*port);
}

bool ServicePorts(uint64_t now) {
  bool waiting = false;
  // Handles, not iterators: a receive function may open a port. The list is
  // kept from call to call: this runs after every timer and every poll.
  static std::vector<int16_t> handles;
  handles.clear();
  for (auto& [handle, port] : State().ports) handles.push_back(handle);
  for (int16_t h : handles) {
    Port* p = FindPort(h);
    if (p == nullptr) continue;
    p->Pump(now);
    if (!p->BytesWaiting()) continue;
    waiting = true;
    if (p->receiver != nullptr) {
      CountReceiveCall(p->receiverChannel);
      p->receiver(p->receiverChannel);
    }
  }
  return waiting;
}

uint64_t NextPortWake() {
  uint64_t wake = UINT64_MAX;
  for (auto& [handle, port] : State().ports) wake = std::min(wake, port->NextWake());
  return wake;
}

void DropReceivers(const std::function<bool(ReceiveFunction)>& drop) {
  for (auto& [handle, port] : State().ports) {
    if (port->receiver != nullptr && drop(port->receiver)) port->receiver = nullptr;
  }
}

uint64_t PortOpenMark() { return State().opened; }

void GivePortsToChannel(uint64_t mark, int16_t channel) {
  // A port still held by the slot belongs to a channel that was closed
  // without the host seeing it: the slot is only free after a close.
  CloseChannelPorts(channel);
  for (auto& [handle, port] : State().ports) {
    if (port->openSerial > mark && port->ownerChannel < 0) port->ownerChannel = channel;
  }
}

void CloseUnownedPortsSince(uint64_t mark) {
  std::erase_if(State().ports, [mark](const auto& entry) {
    return entry.second->openSerial > mark && entry.second->ownerChannel < 0;
  });
}

void CloseChannelPorts(int16_t channel) {
  std::erase_if(State().ports,
                [channel](const auto& entry) { return entry.second->ownerChannel == channel; });
}

void ClosePort(int16_t handle) {
  auto& ports = State().ports;
  const auto it = ports.find(handle);
  if (it != ports.end() && it->second->ownerChannel < 0) ports.erase(it);
}

int16_t ChannelPort(int16_t channel) {
  if (channel < 0) return 0;
  for (auto& [handle, port] : State().ports) {
    if (port->ownerChannel == channel) return handle;
  }
  return 0;
}

std::string PortState(int16_t handle) {
  Port* p = FindPort(handle);
  return p != nullptr ? p->LineState() : PortErrorText(kPortNotOpen);
}

}  // namespace hostcomm

using hostcomm::FindPort;
using hostcomm::Log;
using hostcomm::Port;

extern "C" {

int16_t PortLibraryOpen(int32_t, int32_t, int32_t, int32_t, int32_t) {
  if (hostcomm::State().refuse) {
    Log("port library open refused");
    return 0;
  }
  return 1;
}

void PortLibraryClose(void) { hostcomm::State().ports.clear(); }

int16_t PortOpen(const char* name, int16_t* portHandle, uint16_t* /*word*/) {
  if (name == nullptr || portHandle == nullptr) return hostcomm::kPortBadName;
  const std::string text(name, strnlen(name, kPortNameMax));
  std::unique_ptr<Port> port;
  int16_t rc = hostcomm::OpenPort(text, &port);
  if (rc == 0) {
    const int16_t handle = hostcomm::FreeHandle();
    if (handle == 0) {
      rc = hostcomm::kPortOpenFailed;
    } else {
      port->openSerial = ++hostcomm::State().opened;
      hostcomm::State().ports[handle] = std::move(port);
      *portHandle = handle;
      return 0;
    }
  }
  Log("PortOpen '" + text + "': " + hostcomm::PortErrorText(rc));
  return rc;
}

int16_t PortSetReceiver(int16_t portHandle, ReceiveFunction fn, int16_t channel, int32_t) {
  Port* p = FindPort(portHandle);
  if (p == nullptr) return hostcomm::kPortNotOpen;
  p->receiver = fn;
  p->receiverChannel = channel;
  return 0;
}

void PortUnitNotice(int16_t) {}

int16_t PortRead(int16_t portHandle, uint8_t* buffer, uint16_t* count) {
  if (count == nullptr) return hostcomm::kPortReadFailed;
  Port* p = FindPort(portHandle);
  if (p == nullptr) {
    *count = 0;
    return hostcomm::kPortNotOpen;
  }
  if (buffer == nullptr) *count = 0;
  const int16_t rc = p->Read(buffer, count);
  if (rc == 0 && *count > 0 && buffer != nullptr && hostcomm::State().tap) {
    hostcomm::State().tap(false, buffer, *count);
  }
  return rc;
}

int16_t PortWrite(int16_t portHandle, const uint8_t* bytes, uint16_t length) {
  Port* p = FindPort(portHandle);
  if (p == nullptr || (bytes == nullptr && length != 0)) return 0;
  const int16_t taken = static_cast<int16_t>(p->Write(bytes, length));
  if (taken > 0 && hostcomm::State().tap) {
    hostcomm::State().tap(true, bytes, static_cast<size_t>(taken));
  }
  return taken;
}

int16_t PortStart(int16_t* portHandle) {
  if (portHandle == nullptr) return hostcomm::kPortNotOpen;
  Port* p = FindPort(*portHandle);
  if (p == nullptr) return hostcomm::kPortNotOpen;
  const int16_t rc = p->Start();
  if (rc != 0) Log("PortStart '" + p->name() + "': " + hostcomm::PortErrorText(rc));
  return rc;
}

void PortGetParameter(int16_t portHandle, const char* name, char* value) {
  if (value == nullptr) return;
  value[0] = 0;
  Port* p = FindPort(portHandle);
  if (p == nullptr || name == nullptr) return;
  const std::string v = p->GetParameter(name);
  const size_t n = std::min(v.size(), static_cast<size_t>(kPortParameterSize - 1));
  std::memcpy(value, v.data(), n);
  value[n] = 0;
}

void PortSetParameter(int16_t portHandle, const char* name, const char* value) {
  Port* p = FindPort(portHandle);
  if (p == nullptr || name == nullptr) return;
  p->SetParameter(name, value != nullptr ? value : "");
}

}  // extern "C"
