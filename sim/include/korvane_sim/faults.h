// Fault injection: what can go wrong on the line or in a unit, when it goes
// wrong (a probability, a schedule, a limit), and the reproducible decision
// for each frame.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "korvane_sim/address.h"
#include "korvane_sim/random.h"

namespace korvane_sim {

enum class FaultKind {
  Drop,       // a frame is lost (in: the unit never sees it; out: never sent)
  Corrupt,    // one byte of a frame changed, so that its checksum is wrong
  Noise,      // random bytes on the line ahead of a frame sent
  Duplicate,  // a data packet sent twice with the same sequence number
  Split,      // a frame written in several chunks, maybe with gaps
  Delay,      // a data packet sent later
  NoAck,      // the link acknowledgement of a received packet withheld
  Silent,     // the unit neither acknowledges nor answers nor sends events
};
inline constexpr FaultKind kAllFaultKinds[] = {
    FaultKind::Drop,  FaultKind::Corrupt, FaultKind::Noise, FaultKind::Duplicate,
    FaultKind::Split, FaultKind::Delay,   FaultKind::NoAck, FaultKind::Silent};

std::string_view FaultName(FaultKind kind);  // "drop", "corrupt", ..., "noack", "silent"
std::optional<FaultKind> FaultKindFromName(std::string_view name);

// In: frames from the driver to the units. Out: frames the units send.
// Drop and Corrupt act in either direction; NoAck and Silent concern frames
// coming in; the others frames going out.
enum class Direction { In, Out };

class FaultError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct FaultRule {
  FaultKind kind = FaultKind::Drop;
  Direction direction = Direction::Out;
  std::optional<Address> unit;  // none: every unit
  bool enabled = true;

  // When it strikes, per frame that it applies to (counted from 1): at the
  // listed ordinals and/or every n-th frame when a schedule is given, else
  // with this probability.
  double probability = 1.0;
  std::vector<uint64_t> at;
  uint64_t every = 0;
  uint64_t clearAfter = 0;  // > 0: switches itself off after that many frames
  uint64_t limit = 0;       // > 0: strikes at most that many times

  uint32_t delayMs = 100;   // delay
  uint32_t jitterMs = 0;    // delay: plus 0..jitter
  uint32_t maxChunk = 4;    // split: chunk lengths 1..maxChunk
  uint32_t gapMs = 0;       // split: 0..gap milliseconds between chunks
  uint32_t noiseBytes = 8;  // noise: 1..noiseBytes bytes
  bool noiseDle = false;    // noise: may contain 0x10, which can swallow the next frame
};

// The largest values a fault takes, so that no configuration or command line
// makes a fault hold the line for weeks, ask for gigabytes of noise or take a
// number it would cut.
inline constexpr uint32_t kMaxFaultMs = 3600000;        // delay, jitter, gap: an hour
inline constexpr uint32_t kMaxNoiseBytes = 4096;        // as much as the driver's receive buffer
inline constexpr uint32_t kMaxChunk = 4096;             // split: longer than any frame
inline constexpr uint64_t kMaxFaultCount = UINT32_MAX;  // at, every, clear-after, limit
inline constexpr size_t kMaxFaultOrdinals = 1024;       // entries of at

// Throws FaultError naming the first value outside its bounds (by its
// command-line key). ParseFaultRule checks what it parses; a configuration
// checks every fault it holds.
void CheckFaultRule(const FaultRule& def);

// The command-line form: NAME[:key=value,...] with the keys p, dir (in/out),
// unit, at (ordinals joined by '+'), every, clear-after, limit, ms, jitter,
// chunk, gap, bytes, dle (0/1). Example: "drop:p=0.2,dir=out,unit=1:5".
FaultRule ParseFaultRule(std::string_view text);
std::string Describe(const FaultRule& def);

class Fault {
 public:
  Fault(FaultRule def, uint32_t seed, size_t position);
  const FaultRule& def() const { return def_; }
  FaultRule& def() { return def_; }
  // Whether the fault concerns a frame of this unit in this direction.
  bool AppliesTo(FaultKind kind, Direction direction, Address unit) const;
  // Counts the frame and decides whether the fault strikes it.
  bool Strike();
  // Enabled and not yet cleared or used up.
  bool Active() const;
  Random& random() { return random_; }
  uint64_t seen() const { return seen_; }
  uint64_t struck() const { return struck_; }

 private:
  FaultRule def_;
  Random random_;
  uint64_t seen_ = 0;
  uint64_t struck_ = 0;
};

class FaultSet {
 public:
  explicit FaultSet(uint32_t seed = 1) : seed_(seed) {}
  Fault& Add(FaultRule def);
  // The first fault of this kind for the frame that strikes, or null. Every
  // fault that applies counts the frame, whether or not an earlier one struck.
  Fault* Strike(FaultKind kind, Direction direction, Address unit);
  // A Silent fault that will strike whatever comes next (probability 1, no
  // schedule): the unit then sends nothing unasked either.
  bool SilencedForGood(Address unit) const;
  // "fault NAME on|off [p]": switches every fault of that kind; switching on
  // a kind that has none adds one for every unit.
  void Switch(FaultKind kind, bool on, std::optional<double> probability);
  // A deque, so that a Fault& from Add stays valid as more are added.
  std::deque<Fault>& faults() { return faults_; }
  const std::deque<Fault>& faults() const { return faults_; }

 private:
  uint32_t seed_;
  std::deque<Fault> faults_;
};

}  // namespace korvane_sim
