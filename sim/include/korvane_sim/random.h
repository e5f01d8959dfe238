// Reproducible random draws: a seeded std::mt19937 per consumer, with draws
// defined here rather than by the standard library's distributions, so that a
// seed gives the same run with every standard library.
#pragma once

#include <cstdint>
#include <random>
#include <string_view>

namespace korvane_sim {

class Random {
 public:
  // The stream of one consumer (a fault, a point's random walk), named so
  // that adding another consumer leaves the others' draws unchanged.
  Random(uint32_t seed, std::string_view stream);

  uint32_t Next() { return static_cast<uint32_t>(engine_()); }
  // Uniform in [0, 1).
  double Unit() { return Next() / 4294967296.0; }
  // Uniform in [0, n); 0 when n is 0.
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : Next() % n; }

 private:
  std::mt19937 engine_;
};

}  // namespace korvane_sim
