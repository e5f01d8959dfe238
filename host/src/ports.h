// The ports of the port library, by handle. Each kind of port ("loop:",
// "tcp:", "serial:") is one class behind this interface; the event loop
// watches their devices and the clock's steps move their bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host_records.h"

namespace hostcomm {

class Port {
 public:
  explicit Port(std::string name) : name_(std::move(name)) {}
  virtual ~Port() = default;
  Port(const Port&) = delete;
  Port& operator=(const Port&) = delete;

  virtual int16_t Start() = 0;
  // count in: room; out: bytes stored. Never blocks.
  virtual int16_t Read(uint8_t* buffer, uint16_t* count) = 0;
  // Bytes taken; fewer than length when the port could not take them all.
  virtual uint16_t Write(const uint8_t* bytes, uint16_t length) = 0;
  // Unknown names read as "".
  virtual std::string GetParameter(const std::string& name) = 0;
  virtual void SetParameter(const std::string& name, const std::string& value) = 0;
  virtual bool BytesWaiting() const = 0;
  // Moves bytes between the device and the port's buffer, and runs the
  // port's own timing (connects, reconnects). now: ClockNow().
  virtual void Pump(uint64_t /*now*/) {}
  // The device the event loop should wait on, with the poll(2) events
  // wanted; -1: none.
  virtual int WaitFd(short* /*events*/) const { return -1; }
  // When the port next wants Pump to run without an event (a reconnect).
  virtual uint64_t NextWake() const { return UINT64_MAX; }
  // What the line is doing, in words for messages: "connected", "not
  // connected (connection lost: ...)".
  virtual std::string LineState() const { return "open"; }

  const std::string& name() const { return name_; }
  ReceiveFunction receiver = nullptr;
  int16_t receiverChannel = 0;
  // Counts the ports opened in this process, so that the ports one call into
  // the driver opened can be told apart.
  uint64_t openSerial = 0;
  // The channel whose OpenChannel opened the port; -1: none.
  int16_t ownerChannel = -1;

 private:
  std::string name_;
};

// Opens a port by name; 0 and the port, or an error code (PortError).
int16_t OpenPort(const std::string& name, std::unique_ptr<Port>* port);
int16_t OpenLoopPort(const std::string& loopName, std::unique_ptr<Port>* port);
int16_t OpenTcpPort(const std::string& name, const std::string& address,
                    std::unique_ptr<Port>* port);
int16_t OpenSerialPort(const std::string& name, const std::string& address,
                       std::unique_ptr<Port>* port);

Port* FindPort(int16_t handle);
void ForEachPort(const std::function<void(Port&)>& fn);
// Pumps every port and calls the receive function of each that has bytes
// waiting; true when any port has bytes waiting.
bool ServicePorts(uint64_t now);
uint64_t NextPortWake();
// Forgets the receive functions that satisfy drop (a driver being unloaded).
void DropReceivers(const std::function<bool(ReceiveFunction)>& drop);

// The ports of channels. The driver has no call to close a port, so the host,
// which opened the port for the channel, closes it with the channel: around
// each call into the driver it takes a mark, and afterwards gives the ports
// opened since the mark to the channel that OpenChannel opened, or closes
// them when the open failed; when CloseChannel completes it closes the
// channel's ports.
uint64_t PortOpenMark();
void GivePortsToChannel(uint64_t mark, int16_t channel);
void CloseUnownedPortsSince(uint64_t mark);
void CloseChannelPorts(int16_t channel);

}  // namespace hostcomm
