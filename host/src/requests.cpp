#include "hostcomm/requests.h"

#include <algorithm>
#include <cstring>

namespace hostcomm::requests {
namespace {

std::unique_ptr<Request> ForPoint(int8_t command, int16_t channel, const Point& p,
                                  uint8_t valueType, uint8_t flags, uint16_t dataSize) {
  auto r = std::make_unique<Request>(command, channel, dataSize);
  r->dcb.unit = p.unit;
  r->dcb.index = p.index;
  r->dcb.group = p.group;
  r->dcb.subIndex = p.subIndex;
  r->dcb.valueType = valueType;
  r->dcb.pointFlags = flags;
  return r;
}

}  // namespace

std::unique_ptr<Request> HandOver(HostService service) {
  auto r = std::make_unique<Request>(kCmdHandOver, 0, sizeof(HostService));
  std::memcpy(r->data.data(), &service, sizeof service);
  return r;
}

std::unique_ptr<Request> OpenChannel(void* block, UnitRecord* units, int16_t unitCount,
                                     const std::string& port, uint16_t portWord,
                                     std::string* error) {
  constexpr size_t kLongest = kPortNameMax - 1;
  if (port.size() > kLongest) {
    if (error != nullptr) {
      *error = "the port name has " + std::to_string(port.size()) +
               " characters; the open record holds at most " + std::to_string(kLongest);
    }
    return nullptr;
  }
  auto r = std::make_unique<Request>(kCmdOpenChannel, 0, sizeof(OpenParameters));
  OpenParameters p{};
  p.unitCount = unitCount;
  p.channelBlock = block;
  p.unitTable = units;
  p.portWord = portWord;
  std::memcpy(p.portName, port.c_str(), port.size() + 1);
  std::memcpy(r->data.data(), &p, sizeof p);
  return r;
}

std::unique_ptr<Request> ForChannel(int8_t command, int16_t channel) {
  return std::make_unique<Request>(command, channel, 0);
}

std::unique_ptr<Request> ForUnit(int8_t command, int16_t channel, int16_t unit) {
  auto r = ForChannel(command, channel);
  r->dcb.unit = unit;
  return r;
}

std::unique_ptr<Request> InitUnit(int16_t channel, const std::string& address) {
  const size_t size = sizeof(UnitParameters) + address.size() + 1;
  auto r = std::make_unique<Request>(kCmdInitUnit, channel,
                                     static_cast<uint16_t>(std::min<size_t>(size, 0xffff)));
  char* text = reinterpret_cast<char*>(r->data.data()) + sizeof(UnitParameters);
  std::memcpy(text, address.c_str(), r->data.size() - sizeof(UnitParameters));
  r->data.back() = 0;
  UnitParameters p{};
  p.addressText = text;
  std::memcpy(r->data.data(), &p, sizeof p);
  return r;
}

std::unique_ptr<Request> Read(int16_t channel, const Point& p, uint8_t valueType, uint8_t flags,
                              uint16_t dataSize) {
  return ForPoint(kCmdRead, channel, p, valueType, flags, dataSize);
}

std::unique_ptr<Request> Write(int16_t channel, const Point& p, uint8_t valueType,
                               const Bytes& value, int16_t bitCount, uint8_t flags) {
  const auto size = static_cast<uint16_t>(std::min<size_t>(value.size(), 0xffff));
  auto r = ForPoint(kCmdWrite, channel, p, valueType, flags, size);
  std::copy_n(value.begin(), r->data.size(), r->data.begin());
  r->dcb.bitCount = bitCount;
  return r;
}

void MakeCancel(Request& waiting) { waiting.dcb.commandCode = kCmdCancel; }

std::unique_ptr<Request> Statistics(int16_t channel, bool reset) {
  auto r = std::make_unique<Request>(kCmdStatistics, channel, sizeof(StatisticsRecord));
  r->dcb.unit = reset ? 1 : 0;
  return r;
}

StatisticsRecord StatisticsOf(const Request& answered) {
  StatisticsRecord s{};
  std::memcpy(&s, answered.data.data(), std::min(sizeof s, answered.data.size()));
  return s;
}

std::unique_ptr<Request> DebugOutput(int16_t channel, uint8_t mode, DebugFunction fn) {
  auto r = ForChannel(kCmdDebugOutput, channel);
  r->dcb.unit = mode;
  static_assert(sizeof fn == sizeof r->dcb.onComplete);
  std::memcpy(&r->dcb.onComplete, &fn, sizeof fn);
  return r;
}

}  // namespace hostcomm::requests
