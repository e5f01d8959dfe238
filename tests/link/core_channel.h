// A channel record set up by hand on a "loop:" port of the host stand-in, for
// tests that call the link layer of the statically linked driver core and
// look at the channel's fields afterwards.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "channel/channel_state.h"
#include "hostcomm/host.h"

class CoreChannel {
 public:
  explicit CoreChannel(const std::string& loopName = "link");
  ~CoreChannel();
  CoreChannel(const CoreChannel&) = delete;
  CoreChannel& operator=(const CoreChannel&) = delete;

  ChannelState* ch() { return ch_.get(); }
  hostcomm::LoopEnd& loop() { return *loop_; }
  std::string PopWritten();  // hex
  void Inject(const std::string& hex);

  struct Report {
    std::string text;
    std::string data;  // hex
  };
  // Debug texts the link layer reported since the last call.
  static std::vector<Report> TakeReports();

 private:
  std::unique_ptr<ChannelState> ch_;
  std::shared_ptr<hostcomm::LoopEnd> loop_;
};
