#include "bus/write_value.h"

#include <cmath>
#include <cstdio>

namespace gateway {
namespace {

constexpr size_t kMaxPayload = 1024;

std::optional<WriteValue> TextValue(const Tag& tag, const Json& value, std::string* error) {
  if (!value.is_string()) {
    *error = "tag " + tag.name + " holds a text: send a string";
    return std::nullopt;
  }
  WriteValue w{value.get<std::string>(), value};
  if (!poll::EncodeValue(tag.type, w.raw, error)) return std::nullopt;
  return w;
}

std::string NumberText(double v) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.9g", v);
  return buffer;
}

std::optional<WriteValue> NumberValue(const Tag& tag, const Json& value, std::string* error) {
  double v = 0;
  if (value.is_boolean() && tag.type.kind == poll::ValueKind::Digital) {
    v = value.get<bool>() ? 1 : 0;
  } else if (value.is_number()) {
    v = value.get<double>();
  } else {
    *error = "tag " + tag.name + " holds a number: send a number";
    return std::nullopt;
  }
  const double raw = (v - tag.offset) / tag.scale;
  if (!std::isfinite(raw)) {
    *error = "the value is out of range";
    return std::nullopt;
  }
  const bool integral = tag.type.kind == poll::ValueKind::Digital ||
                        tag.type.kind == poll::ValueKind::Int ||
                        tag.type.kind == poll::ValueKind::Long;
  WriteValue w;
  w.shown = value;
  if (integral) {
    const double rounded = std::round(raw);
    if (std::fabs(raw - rounded) > 1e-6 || std::fabs(rounded) > 2147483647.0) {
      *error = "tag " + tag.name + " takes whole numbers (" + tag.typeText + ")";
      return std::nullopt;
    }
    w.raw = std::to_string(static_cast<int64_t>(rounded));
  } else {
    w.raw = NumberText(raw);
  }
  if (!poll::EncodeValue(tag.type, w.raw, error)) return std::nullopt;
  return w;
}

}  // namespace

std::optional<WriteValue> ParseWriteValue(const Tag& tag, const std::string& payload,
                                          std::string* error) {
  if (!tag.writable) {
    *error = "tag " + tag.name + " is not writable";
    return std::nullopt;
  }
  if (payload.size() > kMaxPayload) {
    *error = "more than " + std::to_string(kMaxPayload) + " bytes";
    return std::nullopt;
  }
  const bool text = tag.type.kind == poll::ValueKind::Text;
  Json value = Json::parse(payload, nullptr, false);
  if (value.is_discarded()) {
    if (!text) {
      *error = "\"" + payload.substr(0, 40) + "\" is not a value (JSON)";
      return std::nullopt;
    }
    value = payload;
  }
  if (value.is_object()) {
    if (!value.contains("value") || value.size() != 1) {
      *error = "an object must be {\"value\": ...}";
      return std::nullopt;
    }
    value = Json(value["value"]);
  }
  return text ? TextValue(tag, value, error) : NumberValue(tag, value, error);
}

}  // namespace gateway
