// A channel opened through the loaded driver library on a "loop:" port, with
// a small unit-type database written for it, for tests that drive reception
// the way a host does: bytes injected at the far end, then command 8.
#pragma once

#include <memory>
#include <string>

#include "hostcomm/host.h"

class DriverChannel {
 public:
  DriverChannel();
  ~DriverChannel();
  DriverChannel(const DriverChannel&) = delete;
  DriverChannel& operator=(const DriverChannel&) = delete;

  bool open() const { return channel_ != nullptr && channel_->openResult() == 0; }
  hostcomm::Channel& channel() { return *channel_; }
  hostcomm::LoopEnd& loop() { return *loop_; }

  // Injects the bytes (hex) and polls once; returns what the driver wrote.
  std::string Receive(const std::string& hex);
  int32_t Counter(int which);

 private:
  std::unique_ptr<hostcomm::DriverLibrary> driver_;
  std::unique_ptr<hostcomm::Channel> channel_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
};

// Writes korvane.dbf with a few rows into a directory below the working
// directory and points the host's program directory at it.
void InstallTestDatabase();
