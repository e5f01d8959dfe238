#include "gateway_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace gatewaytest {

std::string GatewayPath() { return KORVANE_GATEWAY_PATH; }
std::string SampleDatabase() { return std::string(KORVANE_BINARY_DIR) + "/examples/korvane.dbf"; }

int FreePort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) == 0)
    port = ntohs(a.sin_port);
  ::close(s);
  return port;
}

ScratchDir::ScratchDir() {
  char pattern[] = "/tmp/korvane-gateway-test-XXXXXX";
  path_ = ::mkdtemp(pattern) ? pattern : "";
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ScratchDir::Write(const std::string& name, const std::string& text) const {
  const std::string file = path_ + "/" + name;
  std::ofstream(file) << text;
  return file;
}

Simulator::Simulator(const ScratchDir& dir) : control_(FreePort()) {
  Json config = {{"database", SampleDatabase()},
                 {"units", Json::array({{{"address", "1:5"},
                                         {"points",
                                          {{"1.0.0", 21.5},
                                           {"1.0.1", 20.0},
                                           {"1.0.5", {{"value", 300}, {"encoding", "integer"}}},
                                           {"3.0.0", "Boiler room"},
                                           {"12.0.0", 18.25}}}}})}};
  const std::string file = dir.Write("sim.json", config.dump(2));
  process_ = std::make_unique<Background>(
      KORVANE_SIM_PATH, std::vector<std::string>{
                            "--config", file, "--db", SampleDatabase(), "--listen", "127.0.0.1:0",
                            "--control", "127.0.0.1:" + std::to_string(control_), "--no-stdin"});
  std::string seen;
  if (process_->WaitForLine("listening on 127.0.0.1:", &seen)) {
    const size_t at = seen.find("listening on 127.0.0.1:") + 23;
    port_ = "tcp:127.0.0.1:" + seen.substr(at, seen.find_first_not_of("0123456789", at) - at);
  }
}

std::string Simulator::Command(const std::string& line) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(control_));
  std::string answer;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const std::string text = line + "\n";
    if (::write(s, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
      char buffer[512];
      ssize_t got = 0;
      while (answer.find('\n') == std::string::npos && (got = ::read(s, buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(got));
    }
  }
  ::close(s);
  return answer;
}

std::string Simulator::Get(const std::string& unit, const std::string& point) {
  // "1:5 1.0.1 = 20.00 [00 D0 07 00 00]"
  const std::string answer = Command("get " + unit + " " + point);
  const size_t eq = answer.find(" = ");
  if (eq == std::string::npos) return "";
  const size_t end = answer.find(" [", eq);
  std::string value =
      answer.substr(eq + 3, end == std::string::npos ? std::string::npos : end - eq - 3);
  // A text comes in quotes.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
    value = value.substr(1, value.size() - 2);
  return value;
}

bool Simulator::Set(const std::string& unit, const std::string& point, const std::string& value) {
  return Command("set " + unit + " " + point + " " + value).rfind("ok ", 0) == 0;
}

Broker::Broker(const ScratchDir& dir, int port) : port_(port) {
  config_ = dir.Write("mosquitto.conf", "listener " + std::to_string(port) +
                                            " 127.0.0.1\nallow_anonymous true\n"
                                            "persistence false\n");
  Start();
}

Broker::Broker(const ScratchDir& dir, int port, const std::string& config) : port_(port) {
  config_ = dir.Write("mosquitto.conf", config);
  Start();
}

Broker::~Broker() { Kill(); }

void Broker::Start() {
  pid_ = ::fork();
  if (pid_ == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execl("/usr/sbin/mosquitto", "mosquitto", "-c", config_.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Ready once a client can connect.
  for (int i = 0; i < 200; ++i) {
    mosquitto* probe = mosquitto_new(nullptr, true, nullptr);
    const bool up = mosquitto_connect(probe, "127.0.0.1", port_, 5) == MOSQ_ERR_SUCCESS;
    mosquitto_destroy(probe);
    if (up) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

void Broker::Kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

Watcher::Watcher(int port, const std::string& filter) {
  mosquitto_lib_init();
  client_ = mosquitto_new(nullptr, true, this);
  mosquitto_message_callback_set(client_, &Watcher::OnMessage);
  if (mosquitto_connect(client_, "127.0.0.1", port, 30) == MOSQ_ERR_SUCCESS) {
    mosquitto_subscribe(client_, nullptr, filter.c_str(), 1);
    mosquitto_loop_start(client_);
  }
}

Watcher::~Watcher() {
  mosquitto_disconnect(client_);
  mosquitto_loop_stop(client_, true);
  mosquitto_destroy(client_);
}

void Watcher::OnMessage(mosquitto*, void* self, const mosquitto_message* m) {
  auto* me = static_cast<Watcher*>(self);
  Message message{
      m->topic,
      std::string(static_cast<const char*>(m->payload), static_cast<size_t>(m->payloadlen)),
      m->retain};
  std::lock_guard<std::mutex> lock(me->mutex_);
  me->messages_.push_back(std::move(message));
}

std::optional<Watcher::Message> Watcher::WaitFor(const std::string& topic,
                                                 const std::function<bool(const Message&)>& check,
                                                 std::chrono::seconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  do {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const auto& m : messages_) {
        if (m.topic == topic && (!check || check(m))) return m;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < until);
  return std::nullopt;
}

bool Watcher::Publish(const std::string& topic, const std::string& payload) {
  return mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                           payload.data(), 1, false) == MOSQ_ERR_SUCCESS;
}

std::vector<Watcher::Message> Watcher::Seen() {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

void Watcher::Forget() {
  std::lock_guard<std::mutex> lock(mutex_);
  messages_.clear();
}

std::string TagList(const ScratchDir& dir, bool missing) {
  return dir.Write(
      "tags.csv",
      "# the runs' tags\n"
      "name,unit,point,type,engineering unit,scale,offset,deadband,interval,writable,"
      "description\n"
      "supply,1:5,SP1.0,real,°C,1,0,0,0.5,no,Supply temperature\n"
      "room_sp,1:5,SP1.1,real,°C,1,0,0.01,0.5,yes,Room setpoint\n"
      "\n"
      "counter,1:5,SP1.5,int,,0.1,0,0,0.5,yes,Scaled integer\n"
      "room,1:5,TX1.0,text,,,,,0.5,yes,\"Room, name\"\n"
      "outdoor,1:5,AB1.0,real,°C,2,-1,0,0.5,no,Scaled: 2 x + -1\n" +
          std::string(missing ? "missing,9:9,SP1.0,real,°C,1,0,0,0.5,no,Not there\n" : ""));
}

std::unique_ptr<Background> StartGateway(const std::vector<std::string>& args,
                                         const std::string& timeout) {
  std::vector<std::string> all = {"--db", SampleDatabase(), "--timeout", timeout};
  all.insert(all.end(), args.begin(), args.end());
  return std::make_unique<Background>(GatewayPath(), all, true);
}

int HttpPortOf(Background& gateway) {
  std::string seen;
  const std::string mark = "HTTP on http://127.0.0.1:";
  if (!gateway.WaitForLine(mark, &seen)) return 0;
  return std::atoi(seen.c_str() + seen.find(mark) + mark.size());
}

double Number(const std::string& text) {
  try {
    return std::stod(text);
  } catch (...) {
    return -1e300;
  }
}

HttpAnswer HttpGet(int port, const std::string& path) {
  httplib::Client client("127.0.0.1", port);
  auto res = client.Get(path.c_str());
  if (!res) return {};
  return {res->status, res->body};
}

HttpAnswer HttpPut(int port, const std::string& path, const std::string& body,
                   const std::string& token) {
  httplib::Client client("127.0.0.1", port);
  httplib::Headers headers;
  if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
  auto res = client.Put(path.c_str(), headers, body, "application/json");
  if (!res) return {};
  return {res->status, res->body};
}

}  // namespace gatewaytest
