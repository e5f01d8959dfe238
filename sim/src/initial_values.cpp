// Puts the configured values into the units' blocks and sets up the points
// that move or raise alarm events.
#include <algorithm>

#include "simulator_impl.h"

namespace korvane_sim {
namespace {

[[noreturn]] void Fail(const UnitState& unit, const PointSpec& spec, const std::string& what) {
  throw ConfigError("unit " + ToString(unit.address()) + " point " + spec.key + ": " + what);
}

void ApplyValue(const UnitState& unit, const PointSpec& spec, const Location& loc) {
  if (!loc.parameter) {
    if (!std::holds_alternative<std::monostate>(spec.value) || spec.encoding || spec.attribute ||
        spec.dynamics) {
      Fail(unit, spec, "a whole block (sub-index 255) takes only raw bytes");
    }
    if (spec.raw) {
      if (spec.raw->size() > loc.record.size()) Fail(unit, spec, "raw bytes longer than the block");
      std::copy(spec.raw->begin(), spec.raw->end(), loc.record.begin());
    }
    return;
  }
  const Parameter& p = *loc.parameter;
  if ((spec.attribute || spec.encoding) && !HasValueField(p.dataType)) {
    Fail(unit, spec, "data type " + std::to_string(p.dataType) + " has no attribute byte");
  }
  if (spec.raw) {
    if (spec.raw->size() > loc.record.size()) {
      Fail(unit, spec, "raw bytes longer than the record (" + std::to_string(p.size) + ")");
    }
    std::copy(spec.raw->begin(), spec.raw->end(), loc.record.begin());
  }
  if (spec.attribute) loc.record[0] = *spec.attribute;
  if (spec.encoding) loc.record[0] = WithEncoding(loc.record[0], *spec.encoding);
  if (const auto* b = std::get_if<bool>(&spec.value)) {
    if (!IsOnOff(p.dataType)) Fail(unit, spec, "true/false fits on/off points only");
    SetNumeric(p, loc.record, *b ? 1 : 0);
  } else if (const auto* d = std::get_if<double>(&spec.value)) {
    const double v = IsOnOff(p.dataType) ? (*d != 0) : *d;
    if (!SetNumeric(p, loc.record, v)) {
      Fail(unit, spec,
           "data type " + std::to_string(p.dataType) + " with this encoding takes no number");
    }
  } else if (const auto* t = std::get_if<std::string>(&spec.value)) {
    const std::string error = SetFromText(p, loc.record, *t);
    if (!error.empty()) Fail(unit, spec, error);
  }
}

}  // namespace

void Simulator::Impl::ApplyInitialValues() {
  for (size_t ui = 0; ui < units.size(); ++ui) {
    UnitState& unit = units[ui];
    for (const PointSpec& spec : config.units[ui].points) {
      const IndexLayout* layout = db.Find(spec.index);
      if (!layout) Fail(unit, spec, "the database has no index " + std::to_string(spec.index));
      if (spec.subIndex != kWholeBlock && !layout->Find(spec.subIndex)) {
        Fail(unit, spec,
             "index " + std::to_string(spec.index) + " has no sub-index " +
                 std::to_string(spec.subIndex));
      }
      std::vector<uint8_t> groups;
      if (spec.index == kUnitBlockIndex) {
        groups.push_back(0xFF);
      } else if (spec.group) {
        if (*spec.group >= unit.groups()) {
          Fail(unit, spec, "the unit has " + std::to_string(unit.groups()) + " groups");
        }
        groups.push_back(*spec.group);
      } else {
        for (uint32_t g = 0; g < unit.groups(); ++g) groups.push_back(static_cast<uint8_t>(g));
      }
      for (uint8_t g : groups) {
        const PointRef ref{spec.index, g, spec.subIndex};
        const auto loc = unit.Locate(ref);
        if (!loc) Fail(unit, spec, "the unit marks it undefined");
        ApplyValue(unit, spec, *loc);
        if (!spec.deadband && !spec.dynamics) continue;
        LivePoint lp;
        lp.unit = ui;
        lp.ref = ref;
        lp.parameter = loc->parameter;
        lp.deadband = spec.deadband;
        lp.dynamics = spec.dynamics;
        if (spec.dynamics) {
          const auto v = loc->parameter ? NumericValue(*loc->parameter, loc->record) : std::nullopt;
          if (!v) Fail(unit, spec, "dynamics need a numeric point (number, on/off or time)");
          lp.state = *v;
          if (spec.dynamics->kind == DynamicsSpec::Kind::RandomWalk) {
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
