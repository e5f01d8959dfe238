// GET /metrics in the Prometheus text format: per channel the driver's
// statistics and whether the port is open, per tag its value (numeric tags)
// and its quality.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "board/tag_board.h"

namespace gateway {

struct ChannelFigures {
  std::string port;
  bool open = false;
  std::vector<std::pair<std::string, double>> counters;  // the driver's statistics
};

std::string MetricsText(const TagBoard& board, const std::vector<ChannelFigures>& channels,
                        uint64_t published);
// A label value with \, " and new lines escaped.
std::string LabelValue(const std::string& text);

}  // namespace gateway
