#include "korvane_sim/config.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "korvane_input_file/input_file.h"

namespace korvane_sim {
namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& where, const std::string& what) {
  throw ConfigError(where + ": " + what);
}

// Keys beginning with '_' are notes for the reader.
void CheckKeys(const json& object, const std::string& where, const std::set<std::string>& allowed) {
  if (!object.is_object()) Fail(where, "expected an object");
  for (const auto& [key, value] : object.items()) {
    if (!key.empty() && key[0] == '_') continue;
    if (!allowed.count(key)) Fail(where, "unknown key '" + key + "'");
  }
}

template <typename T>
T Unsigned(const json& v, const std::string& where, uint64_t max) {
  if (!v.is_number_integer() || v.get<int64_t>() < 0 || v.get<uint64_t>() > max) {
    Fail(where, "expected a whole number 0.." + std::to_string(max));
  }
  return static_cast<T>(v.get<uint64_t>());
}

double Number(const json& v, const std::string& where) {
  if (!v.is_number() || !std::isfinite(v.get<double>())) Fail(where, "expected a number");
  return v.get<double>();
}

std::string Text(const json& v, const std::string& where) {
  if (!v.is_string()) Fail(where, "expected a string");
  return v.get<std::string>();
}

bool Flag(const json& v, const std::string& where) {
  if (!v.is_boolean()) Fail(where, "expected true or false");
  return v.get<bool>();
}

Address AddressOf(const json& v, const std::string& where) {
  const auto a = ParseAddress(Text(v, where));
  if (!a) Fail(where, "'" + v.get<std::string>() + "' is not network:node (0..255:0..127)");
  return *a;
}

// "12.0.3"; '*' allowed in the fields named by wild.
struct KeyParts {
  std::optional<uint8_t> part[3];
};
std::optional<KeyParts> SplitKey(std::string_view key, bool wildGroup, bool wildAll) {
  KeyParts out;
  for (int i = 0; i < 3; ++i) {
    const size_t dot = i < 2 ? key.find('.') : key.size();
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view s = key.substr(0, dot);
    key.remove_prefix(i < 2 ? dot + 1 : dot);
    if (s == "*") {
      if (!(wildAll || (wildGroup && i == 1))) return std::nullopt;
      continue;
    }
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v > 255)
      return std::nullopt;
    out.part[i] = static_cast<uint8_t>(v);
  }
  return out;
}

PointDynamics ParseDynamics(const json& j, const std::string& where) {
  CheckKeys(j, where, {"kind", "rate", "step", "min", "max", "wrap", "low", "high", "periodMs"});
  PointDynamics d;
  if (!j.contains("kind")) Fail(where, "dynamics need a kind");
  const std::string kind = Text(j["kind"], where + ".kind");
  if (kind == "constant") {
    d.kind = PointDynamics::Kind::Constant;
  } else if (kind == "ramp") {
    d.kind = PointDynamics::Kind::Ramp;
  } else if (kind == "randomWalk") {
    d.kind = PointDynamics::Kind::RandomWalk;
  } else if (kind == "square") {
    d.kind = PointDynamics::Kind::Square;
  } else if (kind == "clock") {
    d.kind = PointDynamics::Kind::Clock;
  } else {
    Fail(where + ".kind", "'" + kind + "' is none of constant, ramp, randomWalk, square, clock");
  }
  if (j.contains("rate")) d.rate = Number(j["rate"], where + ".rate");
  if (j.contains("step")) d.step = Number(j["step"], where + ".step");
  if (j.contains("min")) d.min = Number(j["min"], where + ".min");
  if (j.contains("max")) d.max = Number(j["max"], where + ".max");
  if (j.contains("wrap")) d.wrap = Flag(j["wrap"], where + ".wrap");
  if (j.contains("low"))
    d.low = j["low"].is_boolean() ? j["low"].get<bool>() : Number(j["low"], where + ".low");
  if (j.contains("high"))
    d.high = j["high"].is_boolean() ? j["high"].get<bool>() : Number(j["high"], where + ".high");
  if (j.contains("periodMs"))
    d.periodMs = Unsigned<uint32_t>(j["periodMs"], where + ".periodMs", kMaxPeriodMs);
  if (d.min > d.max) Fail(where, "min is above max");
  if (d.kind == PointDynamics::Kind::Square && d.periodMs < 2) Fail(where, "periodMs below 2");
  if (d.wrap && !(std::isfinite(d.min) && std::isfinite(d.max) && d.max > d.min)) {
    Fail(where, "wrap needs a finite min below max");
  }
  return d;
}

ConfigValue ValueOf(const json& v, const std::string& where) {
  if (v.is_boolean()) return v.get<bool>();
  if (v.is_number()) return Number(v, where);
  if (v.is_string()) return v.get<std::string>();
  Fail(where, "a value is a number, true/false or a string");
}

ConfiguredPoint ParsePoint(const std::string& key, const json& j, const std::string& where) {
  const auto parts = SplitKey(key, true, false);
  if (!parts) Fail(where, "a point is index.group.sub, group may be *");
  ConfiguredPoint p;
  p.key = key;
  p.index = *parts->part[0];
  p.group = parts->part[1];
  p.subIndex = *parts->part[2];
  if (!j.is_object()) {
    p.value = ValueOf(j, where);
    return p;
  }
  CheckKeys(j, where, {"value", "encoding", "attribute", "raw", "deadband", "dynamics"});
  if (j.contains("value")) p.value = ValueOf(j["value"], where + ".value");
  if (j.contains("encoding")) {
    p.encoding = EncodingFromName(Text(j["encoding"], where + ".encoding"));
    if (!p.encoding) Fail(where + ".encoding", "is none of fixed, integer, minutes");
  }
  if (j.contains("attribute"))
    p.attribute = Unsigned<uint8_t>(j["attribute"], where + ".attribute", 255);
  if (j.contains("raw")) {
    p.raw = ParseHex(Text(j["raw"], where + ".raw"));
    if (!p.raw) Fail(where + ".raw", "is not hex pairs");
  }
  if (j.contains("deadband")) {
    p.deadband = Number(j["deadband"], where + ".deadband");
    if (*p.deadband < 0) Fail(where + ".deadband", "is negative");
  }
  if (j.contains("dynamics")) p.dynamics = ParseDynamics(j["dynamics"], where + ".dynamics");
  return p;
}

FaultRule ParseFault(const json& j, const std::string& where) {
  if (j.is_string()) {
    try {
      return ParseFaultRule(j.get<std::string>());
    } catch (const FaultError& e) {
      Fail(where, e.what());
    }
  }
  CheckKeys(j, where,
            {"fault", "direction", "unit", "enabled", "probability", "at", "every", "clearAfter",
             "limit", "delayMs", "jitterMs", "maxChunk", "gapMs", "noiseBytes", "noiseDle"});
  if (!j.contains("fault")) Fail(where, "names no fault");
  FaultRule f;
  const std::string name = Text(j["fault"], where + ".fault");
  const auto kind = FaultKindFromName(name);
  if (!kind) Fail(where + ".fault", "unknown fault '" + name + "'");
  f.kind = *kind;
  if (f.kind == FaultKind::NoAck || f.kind == FaultKind::Silent) f.direction = Direction::In;
  if (j.contains("direction")) {
    const std::string d = Text(j["direction"], where + ".direction");
    if (d != "in" && d != "out") Fail(where + ".direction", "is neither in nor out");
    f.direction = d == "in" ? Direction::In : Direction::Out;
  }
  if (j.contains("unit")) f.unit = AddressOf(j["unit"], where + ".unit");
  if (j.contains("enabled")) f.enabled = Flag(j["enabled"], where + ".enabled");
  if (j.contains("probability")) {
    f.probability = Number(j["probability"], where + ".probability");
    if (!(f.probability >= 0 && f.probability <= 1)) Fail(where + ".probability", "not in 0..1");
  }
  if (j.contains("at")) {
    if (!j["at"].is_array()) Fail(where + ".at", "expected a list of frame ordinals");
    if (j["at"].size() > kMaxFaultOrdinals) {
      Fail(where + ".at", "more than " + std::to_string(kMaxFaultOrdinals) + " ordinals");
    }
    for (const auto& a : j["at"])
      f.at.push_back(Unsigned<uint64_t>(a, where + ".at", kMaxFaultCount));
  }
  const auto u32 = [&](const char* key, uint32_t& out, uint32_t max) {
    if (j.contains(key)) out = Unsigned<uint32_t>(j[key], where + "." + key, max);
  };
  const auto u64 = [&](const char* key, uint64_t& out) {
    if (j.contains(key)) out = Unsigned<uint64_t>(j[key], where + "." + key, kMaxFaultCount);
  };
  u64("every", f.every);
  u64("clearAfter", f.clearAfter);
  u64("limit", f.limit);
  u32("delayMs", f.delayMs, kMaxFaultMs);
  u32("jitterMs", f.jitterMs, kMaxFaultMs);
  u32("maxChunk", f.maxChunk, kMaxChunk);
  u32("gapMs", f.gapMs, kMaxFaultMs);
  u32("noiseBytes", f.noiseBytes, kMaxNoiseBytes);
  if (f.maxChunk == 0) f.maxChunk = 1;
  if (f.noiseBytes == 0) f.noiseBytes = 1;
  if (j.contains("noiseDle")) f.noiseDle = Flag(j["noiseDle"], where + ".noiseDle");
  try {
    CheckFaultRule(f);
  } catch (const FaultError& e) {
    Fail(where, e.what());
  }
  return f;
}

ConfiguredUnit ParseUnit(const json& j, const std::string& where, std::vector<FaultRule>& silent) {
  CheckKeys(j, where, {"address", "groups", "points", "undefined", "silent", "turnaroundMs"});
  if (!j.contains("address")) Fail(where, "a unit needs an address");
  ConfiguredUnit u;
  const auto a = ParseUnitAddress(Text(j["address"], where + ".address"));
  if (!a) Fail(where + ".address", "is not network:node with an optional g");
  u.address = *a;
  const std::string at = "unit " + ToString(u.address);
  if (j.contains("groups")) u.groups = Unsigned<uint32_t>(j["groups"], at + ".groups", kMaxGroups);
  if (j.contains("turnaroundMs")) {
    u.turnaroundMs = Unsigned<uint32_t>(j["turnaroundMs"], at + ".turnaroundMs", kMaxTurnaroundMs);
  }
  if (j.contains("points")) {
    if (!j["points"].is_object()) Fail(at + ".points", "expected an object of points");
    for (const auto& [key, value] : j["points"].items()) {
      std::string where = at;
      where += ".points.";
      where += key;
      u.points.push_back(ParsePoint(key, value, where));
    }
  }
  if (j.contains("undefined")) {
    if (!j["undefined"].is_array()) Fail(at + ".undefined", "expected a list of index.group.sub");
    for (const auto& item : j["undefined"]) {
      const std::string key = Text(item, at + ".undefined");
      const auto parts = SplitKey(key, true, true);
      if (!parts) Fail(at + ".undefined", "'" + key + "' is not index.group.sub (* allowed)");
      u.undefined.push_back({parts->part[0], parts->part[1], parts->part[2]});
    }
  }
  if (j.contains("silent") && Flag(j["silent"], at + ".silent")) {
    FaultRule f;
    f.kind = FaultKind::Silent;
    f.direction = Direction::In;
    f.unit = u.address.address;
    silent.push_back(f);
  }
  return u;
}

}  // namespace

Config ParseConfig(std::string_view text, const std::filesystem::path& baseDir) {
  json j;
  try {
    j = json::parse(text.begin(), text.end(), nullptr, true, true);
  } catch (const json::exception& e) {
    // A number too large for a double (1e400) is an out_of_range error, not
    // a parse_error: both are a file that cannot be read.
    throw ConfigError(std::string("not JSON: ") + e.what());
  }
  CheckKeys(j, "configuration",
            {"database", "driverAddress", "seed", "tickMs", "baud", "turnaroundMs", "startTime",
             "sequencePerUnit", "alarmResendMs", "alarmRetries", "units", "faults"});
  Config c;
  if (!j.contains("database")) Fail("configuration", "names no database");
  c.database = Text(j["database"], "database");
  if (c.database.is_relative()) c.database = baseDir / c.database;
  if (j.contains("driverAddress")) c.driverAddress = AddressOf(j["driverAddress"], "driverAddress");
  if (j.contains("seed")) c.seed = Unsigned<uint32_t>(j["seed"], "seed", UINT32_MAX);
  if (j.contains("tickMs")) c.tickMs = Unsigned<uint32_t>(j["tickMs"], "tickMs", kMaxTickMs);
  if (c.tickMs == 0) Fail("tickMs", "must be above 0");
  if (j.contains("baud")) c.baud = Unsigned<uint32_t>(j["baud"], "baud", kMaxBaud);
  if (j.contains("turnaroundMs"))
    c.turnaroundMs = Unsigned<uint32_t>(j["turnaroundMs"], "turnaroundMs", kMaxTurnaroundMs);
  if (j.contains("startTime")) {
    const auto t = ParseIsoTime(Text(j["startTime"], "startTime"));
    if (!t) Fail("startTime", "is not an ISO date/time such as 2024-05-01T12:00:00Z");
    c.startTime = *t;
  }
  if (j.contains("sequencePerUnit"))
    c.sequencePerUnit = Flag(j["sequencePerUnit"], "sequencePerUnit");
  if (j.contains("alarmResendMs"))
    c.alarmResendMs = Unsigned<uint32_t>(j["alarmResendMs"], "alarmResendMs", kMaxAlarmResendMs);
  if (j.contains("alarmRetries"))
    c.alarmRetries = Unsigned<uint32_t>(j["alarmRetries"], "alarmRetries", kMaxAlarmRetries);
  std::vector<FaultRule> silent;
  if (j.contains("units")) {
    if (!j["units"].is_array()) Fail("units", "expected a list of units");
    if (j["units"].size() > kMaxUnits) {
      Fail("units", std::to_string(j["units"].size()) + " units, more than the " +
                        std::to_string(kMaxUnits) + " a line may have");
    }
    std::set<Address> seen;
    for (size_t i = 0; i < j["units"].size(); ++i) {
      c.units.push_back(ParseUnit(j["units"][i], "units[" + std::to_string(i) + "]", silent));
      if (!seen.insert(c.units.back().address.address).second) {
        Fail("units[" + std::to_string(i) + "]",
             "address " + ToString(c.units.back().address.address) + " is given twice");
      }
    }
  }
  if (j.contains("faults")) {
    if (!j["faults"].is_array()) Fail("faults", "expected a list of faults");
    for (size_t i = 0; i < j["faults"].size(); ++i) {
      c.faults.push_back(ParseFault(j["faults"][i], "faults[" + std::to_string(i) + "]"));
    }
  }
  // Silent units come last, behind the listed faults.
  c.faults.insert(c.faults.end(), silent.begin(), silent.end());
  CheckConfig(c);
  return c;
}

void CheckConfig(const Config& c) {
  const auto bound = [](const char* key, uint64_t value, uint64_t min, uint64_t max) {
    if (value < min || value > max) {
      Fail(key,
           std::to_string(value) + " is not " + std::to_string(min) + ".." + std::to_string(max));
    }
  };
  bound("tickMs", c.tickMs, 1, kMaxTickMs);
  bound("baud", c.baud, 0, kMaxBaud);
  bound("turnaroundMs", c.turnaroundMs, 0, kMaxTurnaroundMs);
  bound("alarmResendMs", c.alarmResendMs, 0, kMaxAlarmResendMs);
  bound("alarmRetries", c.alarmRetries, 0, kMaxAlarmRetries);
  if (c.units.size() > kMaxUnits) {
    Fail("units", std::to_string(c.units.size()) + " units, more than the " +
                      std::to_string(kMaxUnits) + " a line may have");
  }
  uint64_t groups = 0;
  for (const ConfiguredUnit& u : c.units) {
    const std::string at = "unit " + ToString(u.address);
    if (u.groups > kMaxGroups) {
      Fail(at + ".groups", std::to_string(u.groups) + " is above " + std::to_string(kMaxGroups));
    }
    groups += u.groups;
    if (u.turnaroundMs) bound((at + ".turnaroundMs").c_str(), *u.turnaroundMs, 0, kMaxTurnaroundMs);
    for (const ConfiguredPoint& p : u.points) {
      if (const double* v = std::get_if<double>(&p.value); v && !std::isfinite(*v)) {
        Fail(at + ".points." + p.key, "the value is not a finite number");
      }
      if (p.deadband && !(std::isfinite(*p.deadband) && *p.deadband >= 0)) {
        Fail(at + ".points." + p.key + ".deadband", "is not a number 0 or above");
      }
      if (!p.dynamics) continue;
      const PointDynamics& d = *p.dynamics;
      if (!std::isfinite(d.rate) || !std::isfinite(d.step) || !std::isfinite(d.low) ||
          !std::isfinite(d.high) || std::isnan(d.min) || std::isnan(d.max)) {
        Fail(at + ".points." + p.key + ".dynamics", "takes finite numbers only");
      }
      if (d.periodMs > kMaxPeriodMs) {
        Fail(at + ".points." + p.key + ".dynamics.periodMs",
             std::to_string(d.periodMs) + " is above " + std::to_string(kMaxPeriodMs));
      }
    }
  }
  if (groups > kMaxUnitGroups) {
    Fail("units", std::to_string(groups) + " groups in all, more than the " +
                      std::to_string(kMaxUnitGroups) + " the simulator holds");
  }
  for (size_t i = 0; i < c.faults.size(); ++i) {
    try {
      CheckFaultRule(c.faults[i]);
    } catch (const FaultError& e) {
      Fail("faults[" + std::to_string(i) + "]", e.what());
    }
  }
}

Config LoadConfig(const std::filesystem::path& path) {
  std::string problem;
  const auto text =
      korvane_input::ReadInputFile(path.string(), korvane_input::kTextFileLimit, &problem);
  if (!text) throw ConfigError("cannot read the configuration " + problem);
  try {
    return ParseConfig(*text, path.parent_path().empty() ? "." : path.parent_path());
  } catch (const ConfigError& e) {
    throw ConfigError(path.string() + ": " + e.what());
  }
}

}  // namespace korvane_sim
