#include "modes/mode_channel.h"

namespace poll {

std::optional<int> ModeChannel::Open(const std::function<void()>& beforeAnswer) {
  int exit = kExitOk;
  Json open = session_.Open("", &exit);
  if (exit == kExitOk) return std::nullopt;
  if (beforeAnswer) beforeAnswer();
  output_.Emit(open);
  return exit;
}

bool ModeChannel::Wait(const std::vector<Tracked*>& requests) {
  if (session_.Wait(requests)) return true;
  session_.WithdrawAll("interrupted");
  return false;
}

int ModeChannel::Finish(int exit) {
  if (options_.stats) output_.Emit(session_.Statistics(false));
  session_.Close();
  return exit;
}

int ModeChannel::FinishWithStatistics(int exit) {
  output_.Emit(session_.Statistics(false));
  session_.Close();
  return exit;
}

}  // namespace poll
