// A channel as a host opens and drives it: the channel block and unit table
// it owns, and the requests of each command filled in the way the driver
// reads them.
#include <algorithm>
#include <cstring>

#include "debug_texts.h"
#include "hostcomm/host.h"
#include "hostcomm/requests.h"
#include "log.h"

namespace hostcomm {

Channel::Channel(const DriverLibrary& driver, const std::string& port, int16_t units)
    : driver_(driver) {
  const DriverInfo* info = driver.Info();
  block_.assign(info != nullptr ? info->channelBlockSize : 0, 0);
  units_.assign(static_cast<size_t>(std::max<int16_t>(units, 0)), UnitRecord{});
  auto open =
      requests::OpenChannel(block_.empty() ? nullptr : block_.data(),
                            units_.empty() ? nullptr : units_.data(), units, port, 0, &openError_);
  if (open == nullptr) {
    Log("OpenChannel refused: " + openError_);
    return;
  }
  driver_.Call(&open->dcb);
  openResult_ = open->dcb.result;
  if (openResult_ == 0 && !open->Busy()) slot_ = open->dcb.channel;
}

Channel::~Channel() {
  if (slot_ >= 0) Close();
}

int32_t Channel::Start() {
  auto r = requests::ForChannel(kCmdInitChannel, slot_);
  Submit(*r);
  return r->dcb.result;
}

void Channel::Close() {
  if (slot_ < 0) return;
  Submit(*requests::ForChannel(kCmdCloseChannel, slot_));
  slot_ = -1;
}

std::unique_ptr<Request> Channel::Make(int8_t command, uint16_t dataSize) {
  return std::make_unique<Request>(command, slot_, dataSize);
}

void Channel::Submit(Request& r) const { driver_.Call(&r.dcb); }

std::unique_ptr<Request> Channel::InitUnit(const std::string& address) {
  auto r = requests::InitUnit(slot_, address);
  Submit(*r);
  return r;
}

std::unique_ptr<Request> Channel::Read(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                                       uint8_t valueType, uint8_t flags, uint16_t dataSize) {
  auto r = requests::Read(slot_, {unit, index, group, subIndex}, valueType, flags, dataSize);
  Submit(*r);
  return r;
}

std::unique_ptr<Request> Channel::Write(int16_t unit, uint8_t index, uint8_t group,
                                        uint8_t subIndex, uint8_t valueType, const Bytes& value,
                                        int16_t bitCount, uint8_t flags) {
  auto r =
      requests::Write(slot_, {unit, index, group, subIndex}, valueType, value, bitCount, flags);
  Submit(*r);
  return r;
}

StatisticsRecord Channel::Statistics(bool reset) {
  auto r = requests::Statistics(slot_, reset);
  Submit(*r);
  return requests::StatisticsOf(*r);
}

void Channel::Poll() { Submit(*requests::ForChannel(kCmdCpu, slot_)); }

void Channel::SetDebug(uint8_t mode) {
  Submit(*requests::DebugOutput(slot_, mode, &CollectDebugText));
}

void Channel::StopDebug() { Submit(*requests::DebugOutput(slot_, 0, nullptr)); }

std::vector<Channel::DebugText> Channel::TakeDebug() { return TakeDebugTexts(); }

}  // namespace hostcomm
