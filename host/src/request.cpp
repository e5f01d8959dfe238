// Request blocks of host programs. The completion function finds its Request
// through a table rather than through the block's bytes, so that no byte of
// the DCB carries host bookkeeping beyond the queue links.
#include <unordered_map>

#include "hostcomm/host.h"
#include "log.h"

namespace hostcomm {
namespace {

std::unordered_map<const DCB*, Request*>& Live() {
  static std::unordered_map<const DCB*, Request*> live;
  return live;
}

}  // namespace

Request::Request(int8_t command, int16_t channel, uint16_t dataSize) : data(dataSize) {
  dcb.commandCode = command;
  dcb.channel = channel;
  dcb.dataLength = dataSize;
  dcb.data = dataSize != 0 ? data.data() : nullptr;
  dcb.onComplete = &Request::Completed;
  Live()[&dcb] = this;
}

Request::~Request() {
  if (Busy()) {
    Log("request with command " + std::to_string(dcb.commandCode) + " destroyed while busy");
  }
  Live().erase(&dcb);
}

void Request::Completed(DCB* dcb) {
  auto it = Live().find(dcb);
  if (it == Live().end()) {
    Log("completion of an unknown request block");
    return;
  }
  ++it->second->completions;
}

}  // namespace hostcomm
