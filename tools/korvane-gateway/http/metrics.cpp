#include "http/metrics.h"

#include <cstdio>
#include <sstream>

namespace gateway {
namespace {

std::string Number(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

void Header(std::ostringstream& out, const char* name, const char* type, const char* help) {
  out << "# HELP " << name << " " << help << "\n# TYPE " << name << " " << type << "\n";
}

void ChannelLines(std::ostringstream& out, const std::vector<ChannelFigures>& channels) {
  Header(out, "korvane_gateway_channel_open", "gauge", "1 while the channel's port is open");
  for (size_t i = 0; i < channels.size(); ++i) {
    out << "korvane_gateway_channel_open{channel=\"" << i << "\",port=\""
        << LabelValue(channels[i].port) << "\"} " << (channels[i].open ? 1 : 0) << "\n";
  }
  Header(out, "korvane_gateway_driver_statistic", "gauge",
         "the driver's statistics counters of the channel, by name");
  for (size_t i = 0; i < channels.size(); ++i) {
    for (const auto& [name, value] : channels[i].counters) {
      if (name == "n/a" || name == "?") continue;  // slots the driver leaves unused
      out << "korvane_gateway_driver_statistic{channel=\"" << i << "\",name=\"" << LabelValue(name)
          << "\"} " << Number(value) << "\n";
    }
  }
}

}  // namespace

std::string LabelValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string MetricsText(const TagBoard& board, const std::vector<ChannelFigures>& channels,
                        uint64_t published) {
  std::ostringstream out;
  ChannelLines(out, channels);
  Header(out, "korvane_gateway_reads_total", "counter", "reads answered, over all tags");
  out << "korvane_gateway_reads_total " << board.Updates() << "\n";
  Header(out, "korvane_gateway_mqtt_published_total", "counter", "MQTT messages published");
  out << "korvane_gateway_mqtt_published_total " << published << "\n";
  const Json all = board.AllTags();
  Header(out, "korvane_gateway_tag_value", "gauge", "the tag's value in its engineering unit");
  for (const auto& t : all) {
    if (!t["value"].is_number() && !t["value"].is_boolean()) continue;
    const double v =
        t["value"].is_boolean() ? (t["value"].get<bool>() ? 1 : 0) : t["value"].get<double>();
    out << "korvane_gateway_tag_value{tag=\"" << LabelValue(t["name"].get<std::string>())
        << "\",unit=\"" << LabelValue(t["engineering_unit"].get<std::string>()) << "\"} "
        << Number(v) << "\n";
  }
  Header(out, "korvane_gateway_tag_quality", "gauge",
         "1 for the tag's quality (good, stale or bad), 0 for the others");
  for (const auto& t : all) {
    const std::string name = LabelValue(t["name"].get<std::string>());
    for (const char* q : {"good", "stale", "bad"}) {
      out << "korvane_gateway_tag_quality{tag=\"" << name << "\",quality=\"" << q << "\"} "
          << (t["quality"] == q ? 1 : 0) << "\n";
    }
  }
  return out.str();
}

}  // namespace gateway
