// The gateway's MQTT side, when a broker is given: every tag published
// retained with QoS 1 to PREFIX/TAG on change beyond its deadband and at
// least once per --max-age, PREFIX/status "online" while connected and
// "offline" as the last will, writes taken from PREFIX/TAG/set and answered
// on PREFIX/TAG/result. The connection is made again with growing pauses
// when the broker goes away; the bus is read meanwhile, and every tag's
// latest value is published once it is back.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "board/tag_board.h"
#include "bus/write_order.h"
#include "cli/gateway_options.h"

struct mosquitto;
struct mosquitto_message;

namespace gateway {

class GatewayMqtt {
 public:
  GatewayMqtt(const GatewayOptions& options, TagBoard& board, WriteQueue& writes,
              std::ostream& log);
  ~GatewayMqtt();
  GatewayMqtt(const GatewayMqtt&) = delete;
  GatewayMqtt& operator=(const GatewayMqtt&) = delete;
  // Nothing to do without --mqtt; false, with the reason on the log, when the
  // client cannot be set up (credentials, CA file).
  bool Start();
  void Stop();
  uint64_t Published() const { return published_; }

  // The payload of a tag's topic: {"value","unit","quality","result","time"}.
  static std::string Payload(const Json& object);

 private:
  static void OnConnect(mosquitto*, void* self, int rc);
  static void OnDisconnect(mosquitto*, void* self, int rc);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  bool Configure();
  void Message(const std::string& topic, const std::string& payload);
  void Answer(const std::string& tag, const Json& answer);
  void PublishLoop();
  void PublishDue();
  bool Publish(const std::string& topic, const std::string& payload, bool retain);

  const GatewayOptions& options_;
  TagBoard& board_;
  WriteQueue& writes_;
  std::ostream& log_;
  mosquitto* client_ = nullptr;
  int listener_ = 0;
  std::thread publisher_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> republish_{false};
  std::atomic<uint64_t> published_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  std::set<size_t> changed_;
  std::vector<std::chrono::steady_clock::time_point> lastPublished_;
  std::mutex logMutex_;
};

}  // namespace gateway
