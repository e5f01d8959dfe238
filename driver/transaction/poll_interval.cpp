// The intervals the scheduler is armed with: the channel's poll interval,
// its idle multiple, and the wait after a run that found nothing to send.
#include <cstdint>
#include <limits>

#include "records/channel_state.h"
#include "transaction/transaction.h"

namespace {

// A run that finds nothing to send looks again after the poll interval, but
// never sooner than this: with PollInterval 0 an idle channel would otherwise
// run its scheduler over and over without time passing.
constexpr int32_t kShortestLookAgain = 10;  // ms

}  // namespace

int32_t PollInterval(const ChannelState* ch) { return ch->settings.pollInterval; }

// IdleSlowDown comes from the configuration file and is untrusted: the product
// is formed in 64 bits so that it cannot overflow, capped at the largest timer
// value, and a factor below 1 counts as 1 so that an idle channel never polls
// faster than a busy one (a factor of 0 or less would otherwise arm the
// scheduler for 0 ms or a negative time).
int32_t IdlePollInterval(const ChannelState* ch) {
  const int64_t factor = ch->settings.idleSlowDown < 1 ? 1 : ch->settings.idleSlowDown;
  const int64_t interval = static_cast<int64_t>(PollInterval(ch)) * factor;
  constexpr int64_t kLongest = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(interval > kLongest ? kLongest : interval);
}

int32_t LookAgainInterval(const ChannelState* ch) {
  const int32_t interval = PollInterval(ch);
  return interval < kShortestLookAgain ? kShortestLookAgain : interval;
}
