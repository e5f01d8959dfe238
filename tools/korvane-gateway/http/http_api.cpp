#include "http/http_api.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>

#include "bus/write_value.h"
#include "http/event_stream.h"

namespace gateway {
namespace {

void SendJson(httplib::Response& res, int status, const Json& body) {
  res.status = status;
  res.set_content(body.dump() + "\n", "application/json");
}

void SendError(httplib::Response& res, int status, const std::string& reason) {
  SendJson(res, status, Json{{"error", reason}});
}

// Tokens are compared in full whatever differs first.
bool SameToken(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  std::stringstream in(list);
  std::string name;
  while (std::getline(in, name, ',') && names.size() < 1000) {
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace

HttpApi::HttpApi(const HttpSettings& settings, TagBoard& board, WriteQueue& writes,
                 std::function<std::string()> metrics)
    : settings_(settings),
      board_(board),
      writes_(writes),
      metrics_(std::move(metrics)),
      server_(std::make_unique<httplib::Server>()),
      stopping_(std::make_shared<std::atomic<bool>>(false)) {}

HttpApi::~HttpApi() { Stop(); }

bool HttpApi::Start(std::string* error) {
  Routes();
  if (settings_.port == 0) {
    port_ = server_->bind_to_any_port(settings_.host);
  } else {
    port_ = server_->bind_to_port(settings_.host, settings_.port) ? settings_.port : -1;
  }
  if (port_ <= 0) {
    *error = "cannot listen on " + settings_.host + ":" + std::to_string(settings_.port);
    return false;
  }
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  return true;
}

void HttpApi::Stop() {
  *stopping_ = true;
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpApi::Routes() {
  TagRoutes();
  FileRoutes();
  EventRoute();
  server_->Get("/metrics", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(metrics_(), "text/plain; version=0.0.4; charset=utf-8");
  });
  server_->Get("/api/history", [this](const httplib::Request& req, httplib::Response& res) {
    SendJson(res, 200, board_.History(SplitNames(req.get_param_value("tags"))));
  });
}

void HttpApi::TagRoutes() {
  server_->Get("/api/tags", [this](const httplib::Request&, httplib::Response& res) {
    SendJson(res, 200, board_.AllTags());
  });
  server_->Get(R"(/api/tags/([A-Za-z0-9_.\-]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 auto tag = board_.Find(req.matches[1]);
                 if (!tag) return SendError(res, 404, "no tag " + std::string(req.matches[1]));
                 SendJson(res, 200, board_.TagObject(*tag));
               });
  server_->Put(R"(/api/tags/([A-Za-z0-9_.\-]+))",
               [this](const httplib::Request& req, httplib::Response& res) {
                 if (settings_.token.empty())
                   return SendError(res, 403, "writes over HTTP are off (no --http-token-file)");
                 const std::string given = req.get_header_value("Authorization");
                 if (!SameToken(given, "Bearer " + settings_.token))
                   return SendError(res, 401, "a valid \"Authorization: Bearer TOKEN\" is needed");
                 auto tag = board_.Find(req.matches[1]);
                 if (!tag) return SendError(res, 404, "no tag " + std::string(req.matches[1]));
                 std::string error;
                 auto value = ParseWriteValue(board_.Tags()[*tag], req.body, &error);
                 if (!value) return SendError(res, 400, error);
                 auto answer = std::make_shared<std::promise<Json>>();
                 std::future<Json> done = answer->get_future();
                 writes_.Push(WriteOrder{*tag, value->raw, value->shown,
                                         [answer](const Json& a) { answer->set_value(a); }});
                 const auto wait = std::chrono::duration<double>(settings_.writeTimeoutSeconds + 5);
                 if (done.wait_for(wait) != std::future_status::ready)
                   return SendError(res, 504, "the write was not answered in time");
                 const Json a = done.get();
                 SendJson(res, a.value("status", "") == "ok" ? 200 : 502, a);
               });
}

void HttpApi::FileRoutes() {
  auto serve = [](httplib::Response& res, const std::string& path, const char* type) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return SendError(res, 404, "not installed: " + path);
    std::ostringstream body;
    body << in.rdbuf();
    res.set_content(body.str(), type);
  };
  auto typeOf = [](const std::string& name) {
    auto ends = [&](const char* e) {
      const std::string s(e);
      return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    if (ends(".html")) return "text/html; charset=utf-8";
    if (ends(".js")) return "text/javascript; charset=utf-8";
    if (ends(".css")) return "text/css; charset=utf-8";
    if (ends(".png")) return "image/png";
    if (ends(".svg")) return "image/svg+xml";
    return "application/octet-stream";
  };
  server_->Get("/", [this, serve](const httplib::Request&, httplib::Response& res) {
    serve(res, settings_.webRoot + "/index.html", "text/html; charset=utf-8");
  });
  server_->Get(R"(/static/dygraphs/(dygraph\.min\.(js|css)))",
               [this, serve, typeOf](const httplib::Request& req, httplib::Response& res) {
                 const std::string name = req.matches[1];
                 serve(res, settings_.dygraphsDir + "/" + name, typeOf(name));
               });
  // Plain names only: no '/' and no leading dot, so nothing outside the
  // web root can be named.
  server_->Get(R"(/static/([A-Za-z0-9_\-][A-Za-z0-9_.\-]*))",
               [this, serve, typeOf](const httplib::Request& req, httplib::Response& res) {
                 const std::string name = req.matches[1];
                 serve(res, settings_.webRoot + "/" + name, typeOf(name));
               });
}

void HttpApi::EventRoute() {
  server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<EventStream>(board_, stopping_);
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider(
        "text/event-stream",
        [stream](size_t, httplib::DataSink& sink) {
          const std::string text = stream->Next();
          if (text.empty()) {
            sink.done();
            return true;
          }
          return sink.write(text.data(), text.size());
        },
        [stream](bool) {});
  });
}

}  // namespace gateway
