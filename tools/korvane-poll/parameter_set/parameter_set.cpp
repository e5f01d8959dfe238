#include "parameter_set/parameter_set.h"

#include <algorithm>
#include <set>

#include "points/values.h"
#include "session/session.h"

namespace poll {
namespace {

constexpr uint8_t kUnitBlockIndex = 128;

// The unit block is read as its whole block whatever the flags (the bus has
// no other read for it); a parameter of no fixed size is read alone, as a
// scan list carries no record of it; the rest go in scan lists.
uint8_t ReadFlags(const SetPoint& p) {
  if (p.point.index == kUnitBlockIndex) return 0;
  if (korvane_decode::DataTypeSize(p.dataType) == 0) return 0;
  return kFlagScanList;
}

SetPoint Planned(const korvane_decode::Parameter& parameter, uint8_t group) {
  SetPoint p;
  p.point = Point{parameter.index, group, parameter.subIndex};
  p.dataType = parameter.dataType;
  p.textFormat = parameter.textFormat;
  ParameterInfo info{parameter.index, parameter.subIndex, parameter.dataType, parameter.textFormat};
  ValueType type = DefaultValueType(&info);
  // A set keeps the value text as the driver writes it ("21.50", "06:30"),
  // not the number read from it.
  if (type.kind == ValueKind::Number) type = ValueType{ValueKind::Text};
  p.type = type.Name();
  return p;
}

// " (SP1.1)": the point as the file names it, for a message.
std::string PointName(const Json& j) {
  return j.contains("point") && j["point"].is_string() ? " (" + j["point"].get<std::string>() + ")"
                                                       : "";
}

bool IsByte(const Json& v, int maximum) {
  return v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() <= maximum;
}

}  // namespace

std::string RecordMismatch(uint8_t dataType, size_t bytes) {
  const size_t size = korvane_decode::DataTypeSize(dataType);
  if (size == 0 || bytes == size) return "";
  const std::string held = bytes == 0 ? "is empty" : "holds " + std::to_string(bytes) + " bytes";
  return "the raw record " + held + ", a record of data type " + std::to_string(dataType) +
         " has " + std::to_string(size);
}

int UnitTypeOf(const std::string& address) {
  return address.find_first_of("gG") != std::string::npos ? 1 : 0;
}

std::vector<SetPoint> PlanPoints(const korvane_decode::ParameterTable& table,
                                 const std::vector<ParameterSetCommand::Block>& blocks,
                                 unsigned groups) {
  std::vector<SetPoint> points;
  for (const auto& parameter : table.Block(kUnitBlockIndex)) {
    points.push_back(Planned(parameter, 0));
  }
  std::vector<ParameterSetCommand::Block> chosen = blocks;
  if (chosen.empty()) {
    for (int index = 0; index < 256; ++index) {
      if (index != kUnitBlockIndex && !table.Block(static_cast<uint8_t>(index)).empty()) {
        chosen.push_back({static_cast<uint8_t>(index), std::nullopt});
      }
    }
  }
  std::set<std::pair<uint8_t, uint8_t>> seen;  // a block named twice is read once
  for (const auto& block : chosen) {
    for (unsigned g = 0; g < (block.group ? 1u : groups); ++g) {
      const uint8_t group = block.group ? *block.group : static_cast<uint8_t>(g);
      if (!seen.insert({block.index, group}).second) continue;
      for (const auto& parameter : table.Block(block.index)) {
        points.push_back(Planned(parameter, group));
      }
    }
  }
  return points;
}

bool ReadPoints(Session& session, const std::string& unit, std::vector<SetPoint>* points) {
  struct Reads {
    Tracked* raw;
    Tracked* value;  // null when the raw record is the value (a hex point)
  };
  std::vector<Reads> reads;
  std::vector<Tracked*> all;
  for (SetPoint& p : *points) {
    std::string error;
    const ValueType type = ParseValueType(p.type, &error).value_or(ValueType{ValueKind::Hex});
    const uint8_t flags = ReadFlags(p);
    Reads r{session.SubmitRead(unit, p.point, ValueType{ValueKind::Hex}, flags), nullptr};
    all.push_back(r.raw);
    if (type.kind != ValueKind::Hex) {
      r.value = session.SubmitRead(unit, p.point, type, flags);
      all.push_back(r.value);
    }
    reads.push_back(r);
  }
  const bool finished = session.Wait(all);
  if (!finished) session.WithdrawAll("interrupted");
  for (size_t i = 0; i < points->size(); ++i) {
    SetPoint& p = (*points)[i];
    const Reads& r = reads[i];
    const Tracked* bad = r.raw->status != "ok"                ? r.raw
                         : r.value && r.value->status != "ok" ? r.value
                                                              : nullptr;
    p.failure = Json::object();
    if (bad) {
      p.status = bad->done ? bad->status : "withdrawn";
      p.text.clear();
      p.raw.clear();
      for (const char* key : {"result", "meaning", "error"}) {
        if (bad->answer.contains(key)) p.failure[key] = bad->answer[key];
      }
      continue;
    }
    p.status = "ok";
    p.raw = r.raw->value ? ValueText(*r.raw->value) : "";
    p.text = r.value && r.value->value ? ValueText(*r.value->value) : p.raw;
  }
  session.ForgetDone();
  return finished;
}

Json ToJson(const ParameterSet& set, const UnitTypes* types) {
  Json points = Json::array();
  for (const SetPoint& p : set.points) {
    Json j = Json::object();
    j["point"] = FormatPoint(p.point, types);
    j["index"] = p.point.index;
    j["group"] = p.point.group;
    j["sub"] = p.point.subIndex;
    j["dataType"] = p.dataType;
    j["textFormat"] = p.textFormat;
    j["type"] = p.type;
    j["status"] = p.status;
    if (p.status == "ok") {
      j["text"] = p.text;
      j["raw"] = p.raw;
    } else {
      for (const auto& [key, value] : p.failure.items()) j[key] = value;
    }
    points.push_back(j);
  }
  Json doc = Json::object();
  doc["format"] = kParameterSetFormat;
  doc["version"] = kParameterSetVersion;
  doc["unit"] = set.unit;
  doc["unitType"] = set.unitType;
  doc["database"] = Json{{"file", set.databaseFile}, {"sha256", set.databaseDigest}};
  doc["time"] = set.time;
  doc["points"] = points;
  return doc;
}

std::optional<ParameterSet> FromJson(const Json& doc, std::string* error) {
  auto fail = [&](const std::string& reason) {
    *error = reason;
    return std::nullopt;
  };
  if (!doc.is_object() || doc.value("format", "") != kParameterSetFormat) {
    return fail(std::string("not a parameter set: \"format\" is not \"") + kParameterSetFormat +
                "\"");
  }
  if (!doc.contains("version") || doc["version"] != kParameterSetVersion) {
    return fail("a parameter set of version " +
                (doc.contains("version") ? doc["version"].dump() : std::string("(none)")) +
                "; this korvane-poll reads version " + std::to_string(kParameterSetVersion));
  }
  ParameterSet set;
  if (!doc.contains("unit") || !doc["unit"].is_string()) return fail("\"unit\" is missing");
  set.unit = doc["unit"].get<std::string>();
  if (!IsUnitAddress(set.unit)) return fail("\"unit\" '" + set.unit + "' is not network:node");
  if (!doc.contains("unitType") || !IsByte(doc["unitType"], 1)) {
    return fail("\"unitType\" is missing or not 0 or 1");
  }
  set.unitType = doc["unitType"].get<int>();
  const Json database = doc.value("database", Json::object());
  if (!database.is_object() || !database.contains("sha256") || !database["sha256"].is_string()) {
    return fail("\"database\" has no \"sha256\"");
  }
  set.databaseDigest = database["sha256"].get<std::string>();
  set.databaseFile = database.value("file", "");
  set.time = doc.value("time", "");
  if (!doc.contains("points") || !doc["points"].is_array()) return fail("\"points\" is missing");
  for (size_t i = 0; i < doc["points"].size(); ++i) {
    const Json& j = doc["points"][i];
    const std::string where = "point " + std::to_string(i + 1);
    if (!j.is_object() || !j.contains("index") || !IsByte(j["index"], 255) ||
        !j.contains("group") || !IsByte(j["group"], 255) || !j.contains("sub") ||
        !IsByte(j["sub"], 255) || !j.contains("dataType") || !IsByte(j["dataType"], 15) ||
        !j.contains("textFormat") || !IsByte(j["textFormat"], 15)) {
      return fail(where + ": index, group, sub, dataType or textFormat missing or out of range");
    }
    SetPoint p;
    p.point = Point{j["index"].get<uint8_t>(), j["group"].get<uint8_t>(), j["sub"].get<uint8_t>()};
    p.dataType = j["dataType"].get<uint8_t>();
    p.textFormat = j["textFormat"].get<uint8_t>();
    p.type = j.value("type", "");
    std::string typeError;
    if (!ParseValueType(p.type, &typeError)) {
      std::string message = where + ": ";
      message += typeError;
      return fail(message);
    }
    p.status = j.value("status", "");
    if (p.status == "ok") {
      if (!j.contains("raw") || !j["raw"].is_string() || !j.contains("text") ||
          !j["text"].is_string()) {
        return fail(where + ": \"raw\" or \"text\" missing");
      }
      p.raw = j["raw"].get<std::string>();
      p.text = j["text"].get<std::string>();
      const auto raw = korvane_decode::ParseHex(p.raw);
      if (!raw) return fail(where + PointName(j) + ": \"raw\" is not hex bytes");
      if (const std::string wrong = RecordMismatch(p.dataType, raw->size()); !wrong.empty()) {
        std::string message = where + PointName(j) + ": ";
        message += wrong;
        message += "; nothing was written";
        return fail(message);
      }
    }
    set.points.push_back(p);
  }
  return set;
}

}  // namespace poll
