#include "cli/gateway_options.h"

#include "command_line.h"
#include "option_checks.h"
#include "points/points.h"

namespace gateway {
namespace {

const char* const kDescription =
    "Serves the points of a Korvane bus line to MQTT, HTTP and Prometheus:\n"
    "the tags of a tag list are read through the driver each at its interval,\n"
    "published on change, and written on request.";

std::string HostPortReason(const std::string& text) {
  std::string host;
  int port = 0;
  return SplitHostPort(text, &host, &port) ? "" : "HOST:PORT, not '" + text + "'";
}

void AddSessionOptions(CLI::App& app, GatewayOptions& o) {
  app.add_option("--tags", o.tags, "the tag list (CSV)")->type_name("FILE");
  app.add_option("tags", o.tags, "the tag list, as --tags")->type_name("TAGS");
  app.add_flag("--check", o.check, "check the tag list and end: every mistake with its line");
  app.add_option("--port", o.session.port,
                 "the bus line: tcp:HOST:PORT, serial:DEVICE[:SETTINGS][:rs485],\n"
                 "sim[:CONFIG] (default sim)")
      ->type_name("PORT");
  app.add_option("--driver", o.session.driver, "the driver library (default: the installed one)")
      ->type_name("FILE");
  app.add_option("--config", o.session.config, "the host's INI configuration")->type_name("FILE");
  app.add_option("--db", o.session.database, "the unit-type database korvane.dbf")
      ->type_name("FILE");
  app.add_option("--timeout", o.session.timeoutSeconds,
                 "host time-out of a request in seconds (default 30)")
      ->type_name("SECONDS")
      ->check(toolcli::Number(0, 3600, "seconds above 0", false));
  app.add_option("--flags", o.flagLetters,
                 "point flags of the reads: b (whole block), s (scan list),\nr (periodic refresh)")
      ->type_name("LETTERS");
}

void AddServiceOptions(CLI::App& app, GatewayOptions& o) {
  app.add_option("--http", o.http, "where the HTTP side listens (default 127.0.0.1:8480), or off")
      ->type_name("HOST:PORT");
  app.add_option("--http-token-file", o.httpTokenFile,
                 "file holding the token that PUT /api/tags/NAME needs\n(no file: no writes over "
                 "HTTP)")
      ->type_name("FILE");
  app.add_option("--web-root", o.webRoot, "the live page's files")->type_name("DIR");
  app.add_option("--dygraphs-dir", o.dygraphsDir,
                 "where dygraph.min.js is (default /usr/share/javascript/dygraphs)")
      ->type_name("DIR");
  app.add_option("--mqtt", o.mqtt, "the MQTT broker (default: no MQTT)")
      ->type_name("HOST:PORT")
      ->check(toolcli::Check(HostPortReason));
  app.add_option("--mqtt-prefix", o.mqttPrefix, "topic prefix (default korvane)")
      ->type_name("PREFIX");
  app.add_option("--mqtt-credentials", o.mqttCredentials,
                 "file with the user name on its first line and the password\non its second")
      ->type_name("FILE");
  app.add_option("--mqtt-ca", o.mqttCaFile, "CA certificates: connect with TLS")->type_name("FILE");
  app.add_option("--mqtt-client-id", o.mqttClientId, "client id (default korvane-gateway-PID)")
      ->type_name("ID");
  app.add_option("--max-age", o.maxAgeSeconds,
                 "publish every tag at least this often, in seconds (default 60)")
      ->type_name("SECONDS")
      ->check(toolcli::Number(1, 86400, "seconds from 1"));
}

}  // namespace

bool SplitHostPort(const std::string& text, std::string* host, int* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  uint64_t p = 0;
  if (!toolcli::ParseWhole(text.substr(colon + 1), 65535, &p)) return false;
  *host = text.substr(0, colon);
  *port = static_cast<int>(p);
  return true;
}

GatewayParse ParseGatewayOptions(const std::vector<std::string>& args) {
  GatewayParse parse;
  GatewayOptions& o = parse.options;
  CLI::App app;
  toolcli::Configure(app, "korvane-gateway",
                     "korvane-gateway --tags FILE --port PORT [OPTIONS]\n"
                     "korvane-gateway --check TAGS [--db FILE]",
                     kDescription);
  app.set_config("--settings", "", "read options from FILE (lines \"option = value\")")
      ->type_name("FILE");
  AddSessionOptions(app, o);
  AddServiceOptions(app, o);
  parse.result = toolcli::Parse(app, args);
  if (parse.result.kind != toolcli::Parsed::kRun) return parse;
  auto fail = [&](const std::string& why) {
    parse.result.kind = toolcli::Parsed::kUsageError;
    parse.result.text = why;
  };
  std::string error;
  if (o.tags.empty()) return fail("--tags FILE is needed"), parse;
  if (!o.flagLetters.empty()) {
    auto flags = poll::ParseFlags(o.flagLetters, &error);
    if (!flags) return fail("--flags: " + error), parse;
    o.session.flags = *flags;
  }
  std::string host;
  int port = 0;
  if (o.http != "off" && !SplitHostPort(o.http, &host, &port))
    fail("--http: HOST:PORT or off, not '" + o.http + "'");
  return parse;
}

}  // namespace gateway
