// The host side of the fuzz targets: the driver, loaded once per process the
// way a host loads it, and for every input a fresh channel on a "loop:" port
// with two units taken into use and a few points asked for, so that the
// scheduler has requests on the bus that replies can answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hostcomm/host.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

class Bus {
 public:
  Bus();  // aborts when the driver or the channel cannot be set up
  ~Bus();
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Bytes the driver will read, then command 8.
  void Receive(const uint8_t* bytes, size_t length);
  // Host time passes: the channel's timers run.
  void Advance(uint32_t ms);
  // The last data packet the driver wrote, undoubled and without markers
  // (type at [0]); empty before the first one.
  const Bytes& LastRequest();

 private:
  std::shared_ptr<hostcomm::LoopEnd> loop_;
  std::unique_ptr<hostcomm::Channel> channel_;
  std::vector<std::unique_ptr<hostcomm::Request>> requests_;
  Bytes lastRequest_;
};

// A frame as it travels: 0x10 0x1F, the body with every 0x10 doubled, the
// XOR checksum of the body (doubled when 0x10), 0x10 0x17.
Bytes Frame(const Bytes& body);

}  // namespace fuzz
