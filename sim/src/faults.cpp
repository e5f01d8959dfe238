#include "korvane_sim/faults.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace korvane_sim {
namespace {

constexpr std::string_view kNames[] = {"drop",  "corrupt", "noise", "duplicate",
                                       "split", "delay",   "noack", "silent"};

template <typename T>
T Number(std::string_view key, std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    throw FaultError("fault option " + std::string(key) + ": '" + std::string(text) +
                     "' is too large");
  }
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw FaultError("fault option " + std::string(key) + ": '" + std::string(text) +
                     "' is not a number");
  }
  return value;
}

void Bound(std::string_view kind, std::string_view key, uint64_t value, uint64_t max) {
  if (value > max) {
    throw FaultError("fault " + std::string(kind) + ": " + std::string(key) + " " +
                     std::to_string(value) + " is above " + std::to_string(max));
  }
}

double Probability(std::string_view text) {
  const std::string s(text);
  char* end = nullptr;
  const double p = std::strtod(s.c_str(), &end);
  if (s.empty() || end != s.c_str() + s.size() || !(p >= 0 && p <= 1)) {
    throw FaultError("fault probability '" + s + "' is not between 0 and 1");
  }
  return p;
}

}  // namespace

std::string_view FaultName(FaultKind kind) { return kNames[static_cast<size_t>(kind)]; }

std::optional<FaultKind> FaultKindFromName(std::string_view name) {
  for (FaultKind k : kAllFaultKinds) {
    if (FaultName(k) == name) return k;
  }
  return std::nullopt;
}

void CheckFaultRule(const FaultRule& d) {
  const std::string_view kind = FaultName(d.kind);
  if (!(d.probability >= 0 && d.probability <= 1)) {
    throw FaultError("fault " + std::string(kind) + ": probability not between 0 and 1");
  }
  if (d.at.size() > kMaxFaultOrdinals) {
    throw FaultError("fault " + std::string(kind) + ": more than " +
                     std::to_string(kMaxFaultOrdinals) + " ordinals in at");
  }
  for (uint64_t a : d.at) Bound(kind, "at", a, kMaxFaultCount);
  Bound(kind, "every", d.every, kMaxFaultCount);
  Bound(kind, "clear-after", d.clearAfter, kMaxFaultCount);
  Bound(kind, "limit", d.limit, kMaxFaultCount);
  Bound(kind, "ms", d.delayMs, kMaxFaultMs);
  Bound(kind, "jitter", d.jitterMs, kMaxFaultMs);
  Bound(kind, "gap", d.gapMs, kMaxFaultMs);
  Bound(kind, "chunk", d.maxChunk, kMaxChunk);
  Bound(kind, "bytes", d.noiseBytes, kMaxNoiseBytes);
  if (d.maxChunk == 0 || d.noiseBytes == 0) {
    throw FaultError("fault " + std::string(kind) + ": chunk and bytes are at least 1");
  }
}

FaultRule ParseFaultRule(std::string_view text) {
  const size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const auto kind = FaultKindFromName(name);
  if (!kind) throw FaultError("unknown fault '" + std::string(name) + "'");
  FaultRule def;
  def.kind = *kind;
  if (def.kind == FaultKind::NoAck || def.kind == FaultKind::Silent) def.direction = Direction::In;
  if (colon == std::string_view::npos) return def;
  std::string_view rest = text.substr(colon + 1);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      throw FaultError("fault option '" + std::string(item) + "' lacks '='");
    }
    const std::string_view key = item.substr(0, eq);
    const std::string_view value = item.substr(eq + 1);
    if (key == "p") {
      def.probability = Probability(value);
    } else if (key == "dir") {
      if (value == "in") {
        def.direction = Direction::In;
      } else if (value == "out") {
        def.direction = Direction::Out;
      } else {
        throw FaultError("fault direction '" + std::string(value) + "' is neither in nor out");
      }
    } else if (key == "unit") {
      const auto a = ParseAddress(value);
      if (!a) throw FaultError("fault unit '" + std::string(value) + "' is not network:node");
      def.unit = *a;
    } else if (key == "at") {
      std::string_view list = value;
      while (!list.empty()) {
        const size_t plus = list.find('+');
        def.at.push_back(Number<uint64_t>(key, list.substr(0, plus)));
        list = plus == std::string_view::npos ? std::string_view{} : list.substr(plus + 1);
      }
    } else if (key == "every") {
      def.every = Number<uint64_t>(key, value);
    } else if (key == "clear-after") {
      def.clearAfter = Number<uint64_t>(key, value);
    } else if (key == "limit") {
      def.limit = Number<uint64_t>(key, value);
    } else if (key == "ms") {
      def.delayMs = Number<uint32_t>(key, value);
    } else if (key == "jitter") {
      def.jitterMs = Number<uint32_t>(key, value);
    } else if (key == "chunk") {
      def.maxChunk = std::max<uint32_t>(1, Number<uint32_t>(key, value));
    } else if (key == "gap") {
      def.gapMs = Number<uint32_t>(key, value);
    } else if (key == "bytes") {
      def.noiseBytes = std::max<uint32_t>(1, Number<uint32_t>(key, value));
    } else if (key == "dle") {
      def.noiseDle = Number<int>(key, value) != 0;
    } else {
      throw FaultError("unknown fault option '" + std::string(key) + "'");
    }
  }
  CheckFaultRule(def);
  return def;
}

std::string Describe(const FaultRule& s) {
  std::string out(FaultName(s.kind));
  out += s.direction == Direction::In ? " in" : " out";
  if (s.unit) out += " unit " + ToString(*s.unit);
  out += s.enabled ? " on" : " off";
  if (!s.at.empty() || s.every) {
    if (!s.at.empty()) {
      out += " at";
      for (uint64_t a : s.at) out += " " + std::to_string(a);
    }
    if (s.every) out += " every " + std::to_string(s.every);
  } else {
    char p[32];
    std::snprintf(p, sizeof p, " p=%g", s.probability);
    out += p;
  }
  if (s.clearAfter) out += " clear-after " + std::to_string(s.clearAfter);
  if (s.limit) out += " limit " + std::to_string(s.limit);
  return out;
}

Fault::Fault(FaultRule def, uint32_t seed, size_t position)
    : def_(std::move(def)),
      random_(seed, std::string(FaultName(def_.kind)) + "#" + std::to_string(position)) {}

bool Fault::AppliesTo(FaultKind kind, Direction direction, Address unit) const {
  if (def_.kind != kind) return false;
  if (kind != FaultKind::NoAck && kind != FaultKind::Silent && def_.direction != direction) {
    return false;
  }
  return !def_.unit || *def_.unit == unit;
}

bool Fault::Active() const {
  if (!def_.enabled) return false;
  if (def_.clearAfter && seen_ >= def_.clearAfter) return false;
  return !(def_.limit && struck_ >= def_.limit);
}

bool Fault::Strike() {
  if (!Active()) return false;
  ++seen_;
  bool hit = false;
  if (!def_.at.empty() || def_.every) {
    hit = std::find(def_.at.begin(), def_.at.end(), seen_) != def_.at.end() ||
          (def_.every && seen_ % def_.every == 0);
  } else if (def_.probability >= 1.0) {
    hit = true;
  } else if (def_.probability > 0.0) {
    hit = random_.Unit() < def_.probability;
  }
  if (hit) ++struck_;
  return hit;
}

Fault& FaultSet::Add(FaultRule def) {
  faults_.emplace_back(std::move(def), seed_, faults_.size());
  return faults_.back();
}

Fault* FaultSet::Strike(FaultKind kind, Direction direction, Address unit) {
  Fault* first = nullptr;
  for (Fault& f : faults_) {
    if (f.AppliesTo(kind, direction, unit) && f.Strike() && !first) first = &f;
  }
  return first;
}

bool FaultSet::SilencedForGood(Address unit) const {
  for (const Fault& f : faults_) {
    const FaultRule& s = f.def();
    if (f.AppliesTo(FaultKind::Silent, Direction::In, unit) && f.Active() && s.at.empty() &&
        !s.every && s.probability >= 1.0) {
      return true;
    }
  }
  return false;
}

void FaultSet::Switch(FaultKind kind, bool on, std::optional<double> probability) {
  bool any = false;
  for (Fault& f : faults_) {
    if (f.def().kind != kind) continue;
    any = true;
    f.def().enabled = on;
    if (probability) f.def().probability = *probability;
  }
  if (!any && on) {
    FaultRule def;
    def.kind = kind;
    if (kind == FaultKind::NoAck || kind == FaultKind::Silent) def.direction = Direction::In;
    if (probability) def.probability = *probability;
    Add(def);
  }
}

}  // namespace korvane_sim
