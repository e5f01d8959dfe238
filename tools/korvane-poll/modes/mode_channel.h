// The channel a mode works on, and the ends every mode shares: opened on
// --port at the start; closed at the end, with the statistics shown when the
// run asks for them, and always when SIGINT or SIGTERM cut the run short.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "cli/cli.h"
#include "cli/exit_codes.h"
#include "output/output.h"
#include "session/session.h"

namespace poll {

class ModeChannel {
 public:
  ModeChannel(const Options& options, Session& session, Output& output)
      : options_(options), session_(session), output_(output) {}

  // Opens the channel on --port. When it cannot be opened, beforeAnswer runs
  // first (the watch gives the terminal back), the open's answer is shown
  // and its exit code returned; nothing once the channel is open.
  std::optional<int> Open(const std::function<void()>& beforeAnswer = nullptr);
  // Waits until the requests are done; on SIGINT or SIGTERM withdraws every
  // request still in flight and returns false.
  bool Wait(const std::vector<Tracked*>& requests);
  // The end of a run that SIGINT or SIGTERM cut short: what was outstanding
  // has been withdrawn and shown; the statistics follow, the channel closes.
  int Interrupted() { return FinishWithStatistics(kExitInterrupted); }
  // The end of a run: the statistics with --stats, the channel closed.
  int Finish(int exit);
  // The end of a run that shows the statistics whatever --stats says.
  int FinishWithStatistics(int exit);

 private:
  const Options& options_;
  Session& session_;
  Output& output_;
};

}  // namespace poll
