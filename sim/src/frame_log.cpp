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

korvane_decode::ParameterTable DecoderTable(const Database& database) {
  std::vector<korvane_decode::ParameterTable::Row> rows;
  for (const auto& [index, layout] : database.indices()) {
    for (const Parameter& p : layout.parameters) {
      char unitType[16];
      std::snprintf(unitType, sizeof unitType, "0x%02X%02X%X%X", p.index, p.subIndex,
                    p.dataType & 0x0F, p.textFormat & 0x0F);
      // An index without a prefix gets a template too long to give one.
      const std::string templateText =
          layout.prefix.empty() ? "%u.%u without prefix" : layout.prefix + "%u.%u";
      rows.push_back({unitType, p.subIndex == 0 ? templateText : std::string()});
    }
  }
  return korvane_decode::ParameterTable::FromRows(rows);
}

std::string DescribePacket(korvane_decode::Describer& describer, const Packet& p) {
  if (p.data.size() > kMaxPacketData) return CommandName(p) + " with too much data";
  return describer.Describe(korvane_decode::DecodeFrame(EncodeFrame(p)));
}

std::string DescribeFrame(korvane_decode::Describer& describer, const ReceivedFrame& frame) {
  return describer.Describe(korvane_decode::DecodeFrame(frame.raw));
}

std::string LogLine(std::chrono::microseconds at, bool outgoing, std::span<const uint8_t> raw,
                    const std::string& description) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%11.3f", static_cast<double>(at.count()) / 1e6);
  std::string line = stamp;
  line += outgoing ? " tx  " : " rx  ";
  line += ToHex(raw);
  if (!description.empty()) line += " | " + description;
  return line;
}

}  // namespace korvane_sim
