// What the gateway's runs share: a scratch directory, a korvane-sim with a
// control port and known values, a mosquitto broker, the gateway itself,
// an MQTT client that records what it sees, and the simulator's own view
// of a point.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "run_tool.h"

struct mosquitto;
struct mosquitto_message;

namespace gatewaytest {

using Json = nlohmann::json;

std::string GatewayPath();
std::string SampleDatabase();
// A loopback port that was free a moment ago.
int FreePort();

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }
  std::string Write(const std::string& name, const std::string& text) const;

 private:
  std::string path_;
};

// korvane-sim on a free loopback port, with unit 1:5 holding constant values:
// SP1.0 21.5, SP1.1 20.0, SP1.5 300 (integer), TX1.0 "Boiler room", AB1.0
// 18.25.
class Simulator {
 public:
  explicit Simulator(const ScratchDir& dir);
  const std::string& port() const { return port_; }
  // The simulator's own reading of a point ("1.0.1"): the value text of its
  // control command get ("20.00").
  std::string Get(const std::string& unit, const std::string& point);
  // The control command set; true when the simulator took it.
  bool Set(const std::string& unit, const std::string& point, const std::string& value);

 private:
  std::string Command(const std::string& line);
  int control_ = 0;
  std::unique_ptr<Background> process_;
  std::string port_;
};

// mosquitto listening on a loopback port, anonymous, without persistence.
class Broker {
 public:
  Broker(const ScratchDir& dir, int port);
  // With a configuration of the test's own.
  Broker(const ScratchDir& dir, int port, const std::string& config);
  ~Broker();
  int port() const { return port_; }
  void Kill();
  void Start();

 private:
  std::string config_;
  int port_;
  int pid_ = -1;
};

// An MQTT client subscribed to PREFIX/#, keeping every message.
class Watcher {
 public:
  Watcher(int port, const std::string& filter);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;
  struct Message {
    std::string topic;
    std::string payload;
    bool retained = false;
  };
  // The first message (seen before or arriving within the wait) on topic
  // that the check accepts.
  std::optional<Message> WaitFor(const std::string& topic,
                                 const std::function<bool(const Message&)>& check = nullptr,
                                 std::chrono::seconds wait = std::chrono::seconds(20));
  bool Publish(const std::string& topic, const std::string& payload);
  std::vector<Message> Seen();
  void Forget();

 private:
  static void OnMessage(mosquitto*, void*, const mosquitto_message*);
  mosquitto* client_ = nullptr;
  std::mutex mutex_;
  std::vector<Message> messages_;
};

// The tag list of the runs: tags on unit 1:5 of the simulator and, with
// missing, one on a unit that is not there (while the driver tries to reach
// it, about 10 s, the line is busy).
std::string TagList(const ScratchDir& dir, bool missing = false);

// korvane-gateway with the arguments and the host time-out; its standard
// error joins the output.
std::unique_ptr<Background> StartGateway(const std::vector<std::string>& args,
                                         const std::string& timeout = "5");

// The port of "HTTP on http://127.0.0.1:PORT/" in the gateway's output; 0
// when the gateway ended first.
int HttpPortOf(Background& gateway);

// The value text of the simulator as a number ("21.50").
double Number(const std::string& text);

// HTTP against the gateway on 127.0.0.1:port.
struct HttpAnswer {
  int status = 0;
  std::string body;
};
HttpAnswer HttpGet(int port, const std::string& path);
HttpAnswer HttpPut(int port, const std::string& path, const std::string& body,
                   const std::string& token);

}  // namespace gatewaytest
