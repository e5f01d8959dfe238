// The gateway's HTTP side: the tags as JSON (GET /api/tags, GET and PUT
// /api/tags/NAME), their trends (/api/history), a stream of changes as
// Server-Sent Events (/events), the metrics for Prometheus (/metrics) and
// the live page's files (/, /static/...). Runs on cpp-httplib's threads; the
// board is its only view of the bus, and writes go through the queue.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "board/tag_board.h"
#include "bus/write_order.h"

namespace httplib {
class Server;
}

namespace gateway {

struct HttpSettings {
  std::string host = "127.0.0.1";
  int port = 8480;  // 0: a free one
  std::string webRoot;
  std::string dygraphsDir = "/usr/share/javascript/dygraphs";
  std::string token;  // PUT needs "Authorization: Bearer TOKEN"; empty: no writes
  double writeTimeoutSeconds = 30;
};

class HttpApi {
 public:
  // metrics: the text of GET /metrics, made when asked.
  HttpApi(const HttpSettings& settings, TagBoard& board, WriteQueue& writes,
          std::function<std::string()> metrics);
  ~HttpApi();
  HttpApi(const HttpApi&) = delete;
  HttpApi& operator=(const HttpApi&) = delete;
  // Binds and starts serving; the port bound (a free one for port 0).
  bool Start(std::string* error);
  int Port() const { return port_; }
  void Stop();

 private:
  void Routes();
  void TagRoutes();
  void FileRoutes();
  void EventRoute();

  HttpSettings settings_;
  TagBoard& board_;
  WriteQueue& writes_;
  std::function<std::string()> metrics_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::shared_ptr<std::atomic<bool>> stopping_;
};

}  // namespace gateway
