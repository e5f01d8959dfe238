// Puts the configured values into the units' blocks and sets up the points
// that move or raise alarm events.
#include <algorithm>

#include "simulator_impl.h"

namespace korvane_sim {
namespace {

[[noreturn]] void Fail(const UnitState& unit, const ConfiguredPoint& def, const std::string& what) {
  throw ConfigError("unit " + ToString(unit.address()) + " point " + def.key + ": " + what);
}

void ApplyValue(const UnitState& unit, const ConfiguredPoint& def, const Location& loc) {
  if (!loc.parameter) {
    if (!std::holds_alternative<std::monostate>(def.value) || def.encoding || def.attribute ||
        def.dynamics) {
      Fail(unit, def, "a whole block (sub-index 255) takes only raw bytes");
    }
    if (def.raw) {
      if (def.raw->size() > loc.record.size()) Fail(unit, def, "raw bytes longer than the block");
      std::copy(def.raw->begin(), def.raw->end(), loc.record.begin());
    }
    return;
  }
  const Parameter& p = *loc.parameter;
  if ((def.attribute || def.encoding) && !HasValueField(p.dataType)) {
    Fail(unit, def, "data type " + std::to_string(p.dataType) + " has no attribute byte");
  }
  if (def.raw) {
    if (def.raw->size() > loc.record.size()) {
      Fail(unit, def, "raw bytes longer than the record (" + std::to_string(p.size) + ")");
    }
    std::copy(def.raw->begin(), def.raw->end(), loc.record.begin());
  }
  if (def.attribute) loc.record[0] = *def.attribute;
  if (def.encoding) loc.record[0] = WithEncoding(loc.record[0], *def.encoding);
  if (const auto* b = std::get_if<bool>(&def.value)) {
    if (!IsOnOff(p.dataType)) Fail(unit, def, "true/false fits on/off points only");
    SetNumeric(p, loc.record, *b ? 1 : 0);
  } else if (const auto* d = std::get_if<double>(&def.value)) {
    const double v = IsOnOff(p.dataType) ? (*d != 0) : *d;
    if (!SetNumeric(p, loc.record, v)) {
      Fail(unit, def,
           "data type " + std::to_string(p.dataType) + " with this encoding takes no number");
    }
  } else if (const auto* t = std::get_if<std::string>(&def.value)) {
    const std::string error = SetFromText(p, loc.record, *t);
    if (!error.empty()) Fail(unit, def, error);
  }
}

}  // namespace

void Simulator::Impl::ApplyInitialValues() {
  for (size_t ui = 0; ui < units.size(); ++ui) {
    UnitState& unit = units[ui];
    for (const ConfiguredPoint& def : config.units[ui].points) {
      const IndexLayout* layout = db.Find(def.index);
      if (!layout) Fail(unit, def, "the database has no index " + std::to_string(def.index));
      if (def.subIndex != kWholeBlock && !layout->Find(def.subIndex)) {
        Fail(unit, def,
             "index " + std::to_string(def.index) + " has no sub-index " +
                 std::to_string(def.subIndex));
      }
      std::vector<uint8_t> groups;
      if (def.index == kUnitBlockIndex) {
        groups.push_back(0xFF);
      } else if (def.group) {
        if (*def.group >= unit.groups()) {
          Fail(unit, def, "the unit has " + std::to_string(unit.groups()) + " groups");
        }
        groups.push_back(*def.group);
      } else {
        for (uint32_t g = 0; g < unit.groups(); ++g) groups.push_back(static_cast<uint8_t>(g));
      }
      for (uint8_t g : groups) {
        const PointRef ref{def.index, g, def.subIndex};
        const auto loc = unit.Locate(ref);
        if (!loc) Fail(unit, def, "the unit marks it undefined");
        ApplyValue(unit, def, *loc);
        if (!def.deadband && !def.dynamics) continue;
        LivePoint lp;
        lp.unit = ui;
        lp.ref = ref;
        lp.parameter = loc->parameter;
        lp.deadband = def.deadband;
        lp.dynamics = def.dynamics;
        if (def.dynamics) {
          const auto v = loc->parameter ? NumericValue(*loc->parameter, loc->record) : std::nullopt;
          if (!v) Fail(unit, def, "dynamics need a numeric point (number, on/off or time)");
          lp.state = *v;
          if (def.dynamics->kind == PointDynamics::Kind::RandomWalk) {
            lp.random.emplace(config.seed,
                              "walk " + ToString(unit.address()) + " " + ToString(ref));
          }
        }
        lp.reported.assign(loc->record.begin(), loc->record.end());
        points.push_back(std::move(lp));
      }
    }
  }
}

}  // namespace korvane_sim
