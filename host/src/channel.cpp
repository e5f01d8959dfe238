// A channel as a host opens and drives it: the channel block and unit table
// it owns, and the requests of each command filled in the way the driver
// reads them.
#include <algorithm>
#include <cstring>

#include "debug_texts.h"
#include "hostcomm/host.h"

namespace hostcomm {

Channel::Channel(const DriverLibrary& driver, const std::string& port, int16_t units)
    : driver_(driver) {
  const DriverInfo* info = driver.Info();
  block_.assign(info != nullptr ? info->channelBlockSize : 0, 0);
  units_.assign(static_cast<size_t>(std::max<int16_t>(units, 0)), UnitRecord{});

  Request open(kCmdOpenChannel, 0, sizeof(OpenParameters));
  OpenParameters p{};
  p.unitCount = units;
  p.channelBlock = block_.empty() ? nullptr : block_.data();
  p.unitTable = units_.empty() ? nullptr : units_.data();
  p.portWord = 0;
  std::strncpy(p.portName, port.c_str(), kPortNameMax - 1);
  std::memcpy(open.data.data(), &p, sizeof p);
  driver_.Call(&open.dcb);
  openResult_ = open.dcb.result;
  if (openResult_ == 0 && !open.Busy()) slot_ = open.dcb.channel;
}

Channel::~Channel() {
  if (slot_ >= 0) Close();
}

int32_t Channel::Start() {
  Request r(kCmdInitChannel, slot_, 0);
  Submit(r);
  return r.dcb.result;
}

void Channel::Close() {
  if (slot_ < 0) return;
  Request r(kCmdCloseChannel, slot_, 0);
  Submit(r);
  slot_ = -1;
}

std::unique_ptr<Request> Channel::Make(int8_t command, uint16_t dataSize) {
  return std::make_unique<Request>(command, slot_, dataSize);
}

void Channel::Submit(Request& r) const { driver_.Call(&r.dcb); }

std::unique_ptr<Request> Channel::InitUnit(const std::string& address) {
  // The address text travels behind the parameter record in the same data
  // area, so that it lives exactly as long as the request.
  const size_t size = sizeof(UnitParameters) + address.size() + 1;
  auto r = Make(kCmdInitUnit, static_cast<uint16_t>(std::min<size_t>(size, 0xffff)));
  char* text = reinterpret_cast<char*>(r->data.data()) + sizeof(UnitParameters);
  std::memcpy(text, address.c_str(), r->data.size() - sizeof(UnitParameters));
  r->data.back() = 0;
  UnitParameters p{};
  p.addressText = text;
  std::memcpy(r->data.data(), &p, sizeof p);
  Submit(*r);
  return r;
}

std::unique_ptr<Request> Channel::Read(int16_t unit, uint8_t index, uint8_t group, uint8_t subIndex,
                                       uint8_t valueType, uint8_t flags, uint16_t dataSize) {
  auto r = Make(kCmdRead, dataSize);
  r->dcb.unit = unit;
  r->dcb.index = index;
  r->dcb.group = group;
  r->dcb.subIndex = subIndex;
  r->dcb.valueType = valueType;
  r->dcb.pointFlags = flags;
  Submit(*r);
  return r;
}

std::unique_ptr<Request> Channel::Write(int16_t unit, uint8_t index, uint8_t group,
                                        uint8_t subIndex, uint8_t valueType, const Bytes& value,
                                        int16_t bitCount, uint8_t flags) {
  auto r = Make(kCmdWrite, static_cast<uint16_t>(std::min<size_t>(value.size(), 0xffff)));
  std::copy_n(value.begin(), r->data.size(), r->data.begin());
  r->dcb.unit = unit;
  r->dcb.index = index;
  r->dcb.group = group;
  r->dcb.subIndex = subIndex;
  r->dcb.valueType = valueType;
  r->dcb.bitCount = bitCount;
  r->dcb.pointFlags = flags;
  Submit(*r);
  return r;
}

StatisticsRecord Channel::Statistics(bool reset) {
  Request r(kCmdStatistics, slot_, sizeof(StatisticsRecord));
  r.dcb.unit = reset ? 1 : 0;
  Submit(r);
  StatisticsRecord s;
  std::memcpy(&s, r.data.data(), sizeof s);
  return s;
}

void Channel::Poll() {
  Request r(kCmdCpu, slot_, 0);
  Submit(r);
}

void Channel::SetDebug(uint8_t mode) {
  Request r(kCmdDebugOutput, slot_, 0);
  r.dcb.unit = mode;
  // The debug function travels in the 4 bytes of the completion field.
  const DebugFunction fn = &CollectDebugText;
  static_assert(sizeof fn == sizeof r.dcb.onComplete);
  std::memcpy(&r.dcb.onComplete, &fn, sizeof fn);
  Submit(r);
}

void Channel::StopDebug() {
  Request r(kCmdDebugOutput, slot_, 0);
  r.dcb.onComplete = nullptr;
  Submit(r);
}

std::vector<Channel::DebugText> Channel::TakeDebug() { return TakeDebugTexts(); }

}  // namespace hostcomm
