#include "run/gateway_mqtt.h"

#include <mosquitto.h>
#include <unistd.h>

#include <fstream>

#include "bus/write_value.h"

namespace gateway {
namespace {

constexpr int kQos = 1;
constexpr int kKeepAliveSeconds = 30;
// Pauses between connection attempts: from 1 s, doubling up to 30 s.
constexpr unsigned kRetryFirst = 1;
constexpr unsigned kRetryLast = 30;

bool ReadCredentials(const std::string& path, std::string* user, std::string* password) {
  std::ifstream in(path);
  if (!in || !std::getline(in, *user)) return false;
  std::getline(in, *password);
  for (std::string* s : {user, password}) {
    while (!s->empty() && (s->back() == '\r' || s->back() == ' ')) s->pop_back();
  }
  return !user->empty();
}

}  // namespace

GatewayMqtt::GatewayMqtt(const GatewayOptions& options, TagBoard& board, WriteQueue& writes,
                         std::ostream& log)
    : options_(options),
      board_(board),
      writes_(writes),
      log_(log),
      lastPublished_(board.Tags().size()) {}

GatewayMqtt::~GatewayMqtt() { Stop(); }

std::string GatewayMqtt::Payload(const Json& object) {
  Json p = Json::object();
  p["value"] = object["value"];
  p["unit"] = object["engineering_unit"];
  p["quality"] = object["quality"];
  p["result"] = object["result"];
  if (object["result"] != 0) p["meaning"] = object["meaning"];
  p["time"] = object["time"];
  return p.dump();
}

bool GatewayMqtt::Configure() {
  if (!options_.mqttCredentials.empty()) {
    std::string user, password;
    if (!ReadCredentials(options_.mqttCredentials, &user, &password)) {
      log_ << "korvane-gateway: --mqtt-credentials " << options_.mqttCredentials
           << ": no user name on its first line\n";
      return false;
    }
    mosquitto_username_pw_set(client_, user.c_str(), password.empty() ? nullptr : password.c_str());
  }
  if (!options_.mqttCaFile.empty() &&
      mosquitto_tls_set(client_, options_.mqttCaFile.c_str(), nullptr, nullptr, nullptr, nullptr) !=
          MOSQ_ERR_SUCCESS) {
    log_ << "korvane-gateway: --mqtt-ca " << options_.mqttCaFile << ": not usable\n";
    return false;
  }
  const std::string status = options_.mqttPrefix + "/status";
  mosquitto_will_set(client_, status.c_str(), 7, "offline", kQos, true);
  mosquitto_reconnect_delay_set(client_, kRetryFirst, kRetryLast, true);
  mosquitto_connect_callback_set(client_, &GatewayMqtt::OnConnect);
  mosquitto_disconnect_callback_set(client_, &GatewayMqtt::OnDisconnect);
  mosquitto_message_callback_set(client_, &GatewayMqtt::OnMessage);
  return true;
}

bool GatewayMqtt::Start() {
  if (options_.mqtt.empty()) return true;
  std::string host;
  int port = 0;
  SplitHostPort(options_.mqtt, &host, &port);
  mosquitto_lib_init();
  const std::string id = options_.mqttClientId.empty()
                             ? "korvane-gateway-" + std::to_string(::getpid())
                             : options_.mqttClientId;
  client_ = mosquitto_new(id.c_str(), true, this);
  if (client_ == nullptr || !Configure()) return false;
  listener_ = board_.Listen([this](size_t tag, const Json&) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      changed_.insert(tag);
    }
    wake_.notify_one();
  });
  // A broker that is not there yet is tried again by the loop.
  const int rc = mosquitto_connect_async(client_, host.c_str(), port, kKeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    log_ << "korvane-gateway: MQTT " << options_.mqtt << ": " << mosquitto_strerror(rc)
         << "; trying again\n"
         << std::flush;
  }
  mosquitto_loop_start(client_);
  publisher_ = std::thread([this] { PublishLoop(); });
  return true;
}

void GatewayMqtt::Stop() {
  if (client_ == nullptr) return;
  board_.StopListening(listener_);
  stop_ = true;
  wake_.notify_all();
  if (publisher_.joinable()) publisher_.join();
  // A gateway that ends in order says so itself; the will is for the others.
  Publish(options_.mqttPrefix + "/status", "offline", true);
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, false);
  mosquitto_destroy(client_);
  client_ = nullptr;
  mosquitto_lib_cleanup();
}

void GatewayMqtt::OnConnect(mosquitto*, void* self, int rc) {
  auto* me = static_cast<GatewayMqtt*>(self);
  {
    std::lock_guard<std::mutex> lock(me->logMutex_);
    me->log_ << "korvane-gateway: MQTT " << me->options_.mqtt
             << (rc == 0 ? " connected" : " refused the connection: ")
             << (rc == 0 ? "" : mosquitto_connack_string(rc)) << "\n"
             << std::flush;
  }
  if (rc != 0) return;
  me->Publish(me->options_.mqttPrefix + "/status", "online", true);
  const std::string set = me->options_.mqttPrefix + "/+/set";
  mosquitto_subscribe(me->client_, nullptr, set.c_str(), kQos);
  me->connected_ = true;
  me->republish_ = true;
  me->wake_.notify_one();
}

void GatewayMqtt::OnDisconnect(mosquitto*, void* self, int rc) {
  auto* me = static_cast<GatewayMqtt*>(self);
  me->connected_ = false;
  if (rc == 0) return;
  std::lock_guard<std::mutex> lock(me->logMutex_);
  me->log_ << "korvane-gateway: MQTT connection lost; connecting again\n" << std::flush;
}

void GatewayMqtt::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  if (message == nullptr || message->topic == nullptr) return;
  const char* bytes = static_cast<const char*>(message->payload);
  const size_t length = message->payloadlen > 0 ? static_cast<size_t>(message->payloadlen) : 0;
  static_cast<GatewayMqtt*>(self)->Message(message->topic,
                                           std::string(bytes ? bytes : "", bytes ? length : 0));
}

void GatewayMqtt::Message(const std::string& topic, const std::string& payload) {
  const std::string head = options_.mqttPrefix + "/";
  const std::string tail = "/set";
  if (topic.size() <= head.size() + tail.size() || topic.compare(0, head.size(), head) != 0 ||
      topic.compare(topic.size() - tail.size(), tail.size(), tail) != 0)
    return;
  const std::string name = topic.substr(head.size(), topic.size() - head.size() - tail.size());
  auto tag = board_.Find(name);
  if (!tag) return;  // not ours: no answer on a topic of a tag that is not there
  std::string error;
  auto value = ParseWriteValue(board_.Tags()[*tag], payload, &error);
  if (!value) {
    Answer(name, Json{{"tag", name}, {"status", "error"}, {"result", nullptr}, {"error", error}});
    return;
  }
  writes_.Push(WriteOrder{*tag, value->raw, value->shown,
                          [this, name](const Json& answer) { Answer(name, answer); }});
}

void GatewayMqtt::Answer(const std::string& tag, const Json& answer) {
  Publish(options_.mqttPrefix + "/" + tag + "/result", answer.dump(), false);
}

bool GatewayMqtt::Publish(const std::string& topic, const std::string& payload, bool retain) {
  const int rc = mosquitto_publish(client_, nullptr, topic.c_str(),
                                   static_cast<int>(payload.size()), payload.data(), kQos, retain);
  if (rc != MOSQ_ERR_SUCCESS) return false;
  ++published_;
  return true;
}

void GatewayMqtt::PublishDue() {
  std::set<size_t> changed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    changed.swap(changed_);
  }
  const auto now = std::chrono::steady_clock::now();
  const auto maxAge = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(options_.maxAgeSeconds));
  const bool all = republish_.exchange(false);
  std::set<size_t> failed;
  for (size_t i = 0; i < lastPublished_.size(); ++i) {
    if (!all && !changed.count(i) && now - lastPublished_[i] < maxAge) continue;
    // Nothing to say before the first answer; a change will tell.
    if (!changed.count(i) && !board_.ReadingOf(i).answered) {
      lastPublished_[i] = now;
      continue;
    }
    const Json object = board_.TagObject(i);
    if (Publish(options_.mqttPrefix + "/" + board_.Tags()[i].name, Payload(object), true)) {
      lastPublished_[i] = now;
    } else {
      failed.insert(i);
    }
  }
  if (failed.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  changed_.insert(failed.begin(), failed.end());
}

void GatewayMqtt::PublishLoop() {
  while (!stop_) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (connected_) PublishDue();
  }
}

}  // namespace gateway
