// A value to write as a client sends it (HTTP body or MQTT payload) turned
// into what the driver is to get: checked against the tag's type, the
// scaling undone. Nothing is written for a payload that is not a value of
// the tag's type; the reason says why.
#pragma once

#include <optional>
#include <string>

#include "board/reading.h"
#include "tags/tag.h"

namespace gateway {

struct WriteValue {
  std::string raw;              // for the driver, unscaled, as text
  Json shown = Json::object();  // the value asked for
};

// payload: a JSON value (12.5, true, "text") or an object {"value": ...};
// for a text tag a payload that is no JSON is the text itself.
std::optional<WriteValue> ParseWriteValue(const Tag& tag, const std::string& payload,
                                          std::string* error);

}  // namespace gateway
