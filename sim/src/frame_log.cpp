#include "korvane_sim/frame_log.h"

#include <cstdio>

namespace korvane_sim {
namespace {

std::string Hex2(uint8_t b) {
  char t[4];
  std::snprintf(t, sizeof t, "%02X", b);
  return t;
}

}  // namespace

std::string CommandName(const Packet& p) {
  switch (p.command) {
    case command::kReadOne:
      return "read one";
    case command::kReadUnitBlock:
      return "read unit block";
    case command::kScanList:
      return "scan list";
    case command::kWriteOne:
      return p.index == kScanListDeleteIndex && p.group == kScanListDeleteGroup ? "scan-list delete"
                                                                                : "write one";
    case command::kWriteUnitBlock:
      return "write unit block";
    case command::kAlarm:
      return p.mode == 3 ? "alarm ack" : "alarm event";
    default:
      return "command 0x" + Hex2(p.command);
  }
}

std::string DescribePacket(const Packet& p) {
  std::string s = "seq " + std::to_string(p.sequence) + " var " + Hex2(p.variant) + " to " +
                  ToString(p.destination) + (p.destinationFlag ? "*" : "") + " from " +
                  ToString(p.source) + (p.sourceFlag ? "*" : "") + " ref " +
                  std::to_string(p.reference) + " mode " + std::to_string(p.mode) + " cmd " +
                  Hex2(p.command) + " " + CommandName(p) + " cont " + Hex2(p.continuation) +
                  " index " + std::to_string(p.index) + " group " + std::to_string(p.group) +
                  " sub " + std::to_string(p.subIndex) + " data " + std::to_string(p.data.size());
  return s;
}

std::string DescribeFrame(const ReceivedFrame& frame) {
  switch (frame.status) {
    case ReceivedFrame::Status::BadChecksum:
      return "bad checksum";
    case ReceivedFrame::Status::TooShort:
      return "too short";
    case ReceivedFrame::Status::Damaged:
      return "damaged frame";
    case ReceivedFrame::Status::Good:
      break;
  }
  const ParsedBody parsed = ParseBody(frame.body);
  if (const auto* ack = std::get_if<LinkAck>(&parsed)) {
    return "link ack seq " + std::to_string(ack->sequence);
  }
  if (const auto* bad = std::get_if<MalformedBody>(&parsed)) return "malformed: " + bad->problem;
  return DescribePacket(std::get<Packet>(parsed));
}

std::string LogLine(std::chrono::microseconds at, bool outgoing, std::span<const uint8_t> raw,
                    const std::string& description) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%11.3f", static_cast<double>(at.count()) / 1e6);
  std::string line = stamp;
  line += outgoing ? " out " : " in  ";
  line += ToHex(raw);
  if (!description.empty()) line += " | " + description;
  return line;
}

}  // namespace korvane_sim
