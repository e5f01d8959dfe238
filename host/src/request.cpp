// Request blocks of host programs. The completion function finds its Request
// through a table rather than through the block's bytes, so that no byte of
// the DCB carries host bookkeeping beyond the queue links.
#include "hostcomm/host.h"
#include "log.h"
#include "pointer_map.h"

namespace hostcomm {
namespace {

// Every request object by its block: a flat table, as each completion
// looks its block up.
constinit PointerMap<Request*> live;

PointerMap<Request*>& Live() { return live; }

std::function<void(Request&)>& Notice() {
  static std::function<void(Request&)> notice;
  return notice;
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
  Live().Erase(&dcb);
}

void Request::Completed(DCB* dcb) {
  Request* const* request = Live().Find(dcb);
  if (request == nullptr) {
    Log("completion of an unknown request block");
    return;
  }
  ++(*request)->completions;
  if (Notice()) Notice()(**request);
}

void SetCompletionNotice(std::function<void(Request&)> notice) { Notice() = std::move(notice); }

}  // namespace hostcomm
