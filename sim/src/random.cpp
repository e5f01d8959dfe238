#include "korvane_sim/random.h"

namespace korvane_sim {
namespace {

// FNV-1a: fixed, unlike std::hash, across standard libraries.
uint32_t NameHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) {
    h ^= static_cast<uint8_t>(c);
    h *= 16777619u;
  }
  return h;
}

}  // namespace

Random::Random(uint32_t seed, std::string_view stream) {
  std::seed_seq sequence{seed, NameHash(stream)};
  engine_.seed(sequence);
}

}  // namespace korvane_sim
