// One channel of the gateway: the driver's session on one port, its units
// taken into use, its tags read each at its interval, and the writes asked
// for carried out. Runs in the bus thread only; what it learns goes to the
// board. A port that does not open, and units that do not answer, are tried
// again until they do, and their tags are stale meanwhile.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "board/tag_board.h"
#include "bus/write_order.h"
#include "cli/cli.h"
#include "output/output.h"
#include "session/session.h"

namespace gateway {

class ChannelPoller {
 public:
  // options: the session's (driver, configuration, database, port).
  ChannelPoller(const poll::Options& options, TagBoard& board, std::vector<size_t> tags,
                WriteQueue& writes, std::ostream& log);
  // Loads the driver; the exit status of a failure (its reason on log).
  int Setup();
  // One step of host time: opens the port when it is closed, takes units,
  // submits the reads that are due and the writes asked for, collects the
  // answers.
  void Step();
  // The gateway stops: every write asked for and not answered yet is
  // answered so, and nothing more is carried out.
  void Abandon();
  // The driver's statistics and the host's link counters, by name.
  std::vector<std::pair<std::string, double>> Counters();
  const std::string& Port() const { return options_.port; }
  bool IsOpen() const { return session_.IsOpen(); }
  const poll::UnitTypes* Types() const { return session_.Types(); }

 private:
  using Clock = std::chrono::steady_clock;
  struct Read {
    size_t position;  // in tags_
    poll::Tracked* tracked;
  };
  struct Write {
    WriteOrder order;
    poll::Tracked* tracked;
  };
  void OpenPort();
  void TakeUnits();
  void UnitsAnswered();
  void SubmitReads();
  void SubmitWrites();
  void Collect();
  void ReadAnswered(size_t position, const poll::Tracked& t);
  void WriteAnswered(const WriteOrder& order, const poll::Tracked& t);
  void PortLost(int32_t result, const std::string& meaning);
  std::vector<size_t> TagsOf(const std::string& unit) const;
  bool Ready(const std::string& unit) const;
  void SetReady(const std::string& unit, bool ready);

  const poll::Options& options_;
  TagBoard& board_;
  std::vector<size_t> tags_;
  WriteQueue& writes_;
  std::ostream& log_;
  std::ostream discard_{nullptr};  // the session's records are not shown
  poll::Output output_;
  poll::Session session_;
  Clock::time_point nextOpen_{};
  std::map<std::string, poll::Tracked*> unitsInFlight_;
  std::vector<std::string> units_;  // of the tags, each once
  std::vector<size_t> unitOf_;      // by position in tags_: its unit in units_
  std::vector<bool> unitReady_;     // by unit: taken into use
  std::map<std::string, Clock::time_point> unitRetry_;
  std::map<std::string, Clock::duration> unitPause_;  // before the next retry after this one
  std::vector<Clock::time_point> due_;                // by position in tags_
  std::vector<bool> reading_;
  std::vector<Read> reads_;
  std::vector<Write> inWrite_;
};

}  // namespace gateway
