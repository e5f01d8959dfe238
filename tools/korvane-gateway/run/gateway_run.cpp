#include "run/gateway_run.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "board/tag_board.h"
#include "bus/channel_poller.h"
#include "cli/exit_codes.h"
#include "hostcomm.h"
#include "http/http_api.h"
#include "http/metrics.h"
#include "run/gateway_mqtt.h"
#include "tags/tag_list.h"

namespace gateway {
namespace {

std::optional<poll::UnitTypes> LoadTypes(const GatewayOptions& options, std::ostream& err) {
  std::string path = options.session.database;
  if (path.empty()) path = hostcomm::FindSampleFile("korvane.dbf");
  if (path.empty()) {
    err << "korvane-gateway: no unit-type database: give --db FILE\n";
    return std::nullopt;
  }
  std::string error;
  auto types = poll::UnitTypes::Load(path, &error, true);
  if (!types) err << "korvane-gateway: " << path << ": " << error << "\n";
  return types;
}

std::optional<std::vector<Tag>> LoadTags(const GatewayOptions& options, std::ostream& err) {
  auto types = LoadTypes(options, err);
  if (!types) return std::nullopt;
  TagListOutcome list = ReadTagFile(options.tags, &*types);
  for (const auto& e : list.errors) err << "korvane-gateway: " << e << "\n";
  if (!list.errors.empty()) return std::nullopt;
  if (list.tags.empty()) {
    err << "korvane-gateway: " << options.tags << ": no tags\n";
    return std::nullopt;
  }
  return list.tags;
}

std::string ReadSecret(const std::string& path, std::string* error) {
  std::ifstream in(path);
  std::string token;
  if (!in || !std::getline(in, token)) {
    *error = path + ": cannot be read";
    return "";
  }
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ')) token.pop_back();
  if (token.empty()) *error = path + ": the first line is empty";
  return token;
}

std::string WebRoot(const GatewayOptions& options) {
  if (!options.webRoot.empty()) return options.webRoot;
  return hostcomm::ProgramDirectory() + "/../share/korvane/gateway/web";
}

// The figures of the channel as the bus thread last took them.
struct Figures {
  std::mutex mutex;
  std::vector<ChannelFigures> channels;
};

std::optional<HttpSettings> HttpSettingsOf(const GatewayOptions& options, std::ostream& log) {
  HttpSettings s;
  SplitHostPort(options.http, &s.host, &s.port);
  s.webRoot = WebRoot(options);
  s.dygraphsDir = options.dygraphsDir;
  s.writeTimeoutSeconds = options.session.timeoutSeconds;
  if (!options.httpTokenFile.empty()) {
    std::string error;
    s.token = ReadSecret(options.httpTokenFile, &error);
    if (!error.empty()) {
      log << "korvane-gateway: --http-token-file " << error << "\n";
      return std::nullopt;
    }
  }
  return s;
}

// The bus loop: steps of host time, the figures taken once a second.
void RunBus(ChannelPoller& channel, TagBoard& board, Figures& figures) {
  auto next = std::chrono::steady_clock::now();
  while (!poll::Interrupted()) {
    channel.Step();
    if (std::chrono::steady_clock::now() < next) continue;
    next += std::chrono::seconds(1);
    board.Sweep();
    ChannelFigures f{channel.Port(), channel.IsOpen(), channel.Counters()};
    std::lock_guard<std::mutex> lock(figures.mutex);
    figures.channels = {f};
  }
}

}  // namespace

int CheckTags(const GatewayOptions& options, std::ostream& out, std::ostream& err) {
  auto tags = LoadTags(options, err);
  if (!tags) return poll::kExitSetup;
  out << options.tags << ": " << tags->size() << " tags, all rows right\n";
  return 0;
}

int RunGateway(const GatewayOptions& options, std::ostream& log) {
  auto tags = LoadTags(options, log);
  if (!tags) return poll::kExitSetup;
  TagBoard board(std::move(*tags));
  WriteQueue writes;
  std::vector<size_t> all(board.Tags().size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  // The unit table holds every unit of the tag list.
  poll::Options session = options.session;
  session.tool = "korvane-gateway";
  std::set<std::string> units;
  for (const Tag& t : board.Tags()) units.insert(t.unit);
  if (units.size() > 255) {
    log << "korvane-gateway: " << units.size() << " units in the tag list; a channel takes 255\n";
    return poll::kExitSetup;
  }
  session.unitTableSize = static_cast<int16_t>(std::max<size_t>(16, units.size()));
  ChannelPoller channel(session, board, all, writes, log);
  if (int exit = channel.Setup(); exit != 0) return exit;
  GatewayMqtt mqtt(options, board, writes, log);
  if (!mqtt.Start()) return poll::kExitSetup;
  Figures figures;
  std::unique_ptr<HttpApi> http;
  if (options.http != "off") {
    auto settings = HttpSettingsOf(options, log);
    if (!settings) return poll::kExitSetup;
    http = std::make_unique<HttpApi>(*settings, board, writes, [&board, &figures, &mqtt] {
      std::lock_guard<std::mutex> lock(figures.mutex);
      return MetricsText(board, figures.channels, mqtt.Published());
    });
    std::string error;
    if (!http->Start(&error)) {
      log << "korvane-gateway: " << error << "\n";
      return poll::kExitSetup;
    }
    log << "korvane-gateway: HTTP on http://" << settings->host << ":" << http->Port() << "/\n"
        << std::flush;
  }
  RunBus(channel, board, figures);
  channel.Abandon();
  if (http) http->Stop();
  mqtt.Stop();
  return 0;
}

}  // namespace gateway
