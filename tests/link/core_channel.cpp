#include "core_channel.h"

#include <utility>

#include "platform/host_services.h"
#include "platform/hostcomm.h"
#include "support/hex.h"

namespace {

std::vector<CoreChannel::Report>& Reports() {
  static std::vector<CoreChannel::Report> reports;
  return reports;
}

void CollectReport(const char* text, const void* data, uint16_t length) {
  Reports().push_back({text, Hex(static_cast<const uint8_t*>(data), length)});
}

}  // namespace

CoreChannel::CoreChannel(const std::string& loopName) : ch_(std::make_unique<ChannelState>()) {
  hostcomm::Reset();
  hostcomm::SetLogSink([](const std::string&) {});
  SetHostService(hostcomm::ServiceFunction());
  Reports().clear();
  loop_ = hostcomm::Loop(loopName);
  uint16_t word = 0;
  const std::string name = "loop:" + loopName;
  if (PortOpen(name.c_str(), &ch_->portHandle, &word) != 0 || PortStart(&ch_->portHandle) != 0) {
    ch_->portHandle = -1;
  }
  ch_->ownNetwork = 0;
  ch_->ownNode = 10;
  ch_->idleSlowDown = 6;
  ch_->workPending = 1;
  ch_->timeOutTimer = -1;
  ch_->cacheTimer = -1;
  ch_->requestTimer = -1;
  ch_->traceMode = 0;
  ch_->debugHook = &CollectReport;
}

CoreChannel::~CoreChannel() { SetHostService(nullptr); }

std::string CoreChannel::PopWritten() { return Hex(loop_->PopWritten()); }

void CoreChannel::Inject(const std::string& hex) { loop_->Inject(FromHex(hex)); }

std::vector<CoreChannel::Report> CoreChannel::TakeReports() { return std::exchange(Reports(), {}); }
