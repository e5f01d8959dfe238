#include "cli/cli.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "cli/point_range.h"
#include "cli/scan_list.h"
#include "command_line.h"
#include "option_checks.h"
#include "points/points.h"
#include "session/port_settings.h"

namespace poll {
namespace {

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool ParseUnsigned(const std::string& s, unsigned long long maximum, unsigned long long* out) {
  if (!AllDigits(s) || s.size() > 12) return false;
  unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
  if (v > maximum) return false;
  *out = v;
  return true;
}

// "AB1.2:real=21.5" -> point, type, value. The point texts hold no ':' and
// no '=', the types no '='.
PointArgument SplitPoint(const std::string& text) {
  PointArgument p;
  std::string head = text;
  size_t eq = text.find('=');
  if (eq != std::string::npos) {
    p.value = text.substr(eq + 1);
    head = text.substr(0, eq);
  }
  size_t colon = head.find(':');
  p.point = head.substr(0, colon);
  if (colon != std::string::npos) p.type = head.substr(colon + 1);
  return p;
}

}  // namespace

const std::vector<std::string>& KnownSettings() {
  static const std::vector<std::string> names = {"TraceToLogFile",
                                                 "CacheLiveTime",
                                                 "SleepAtShutDown",
                                                 "RefreshInterval",
                                                 "IdleSlowDown",
                                                 "MaxScanListElements",
                                                 "ForceOffLine",
                                                 "ScanListDeleteAtShutDown",
                                                 "TagDebugMode",
                                                 "ForceSingleRead",
                                                 "ShowAlarmEvents",
                                                 "DebugNewCaches",
                                                 "RereadAllEventBlockParameters",
                                                 "ExtraPort",
                                                 "LocalPort",
                                                 "PollInterval",
                                                 "AnswerOnReply",
                                                 "DHCaddress"};
  return names;
}

bool IsUnitAddress(const std::string& text) {
  size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string network = text.substr(0, colon);
  std::string node = text.substr(colon + 1);
  if (!node.empty() && (node.back() == 'g' || node.back() == 'G')) node.pop_back();
  unsigned long long n = 0;
  return ParseUnsigned(network, 255, &n) && ParseUnsigned(node, 127, &n);
}

namespace {

// What the options give as text before it becomes part of Options.
struct Words {
  std::vector<std::string> positional;  // units and their points, in order
  std::vector<std::string> settings;    // --set KEY=VALUE
  std::vector<std::string> portSettings;
  std::vector<std::string> flagLetters;
  std::string format;
  std::string trace;
  std::string script;
  ParameterSetWords parameterSet;
};

std::string CanonicalSetting(const std::string& key) {
  for (const auto& known : KnownSettings()) {
    if (strcasecmp(known.c_str(), key.c_str()) == 0) return known;
  }
  return "";
}

std::string Upper(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string SettingReason(const std::string& v) {
  const size_t eq = v.find('=');
  if (eq == std::string::npos || eq == 0) return "KEY=VALUE, not '" + v + "'";
  const std::string key = v.substr(0, eq);
  const std::string known = CanonicalSetting(key);
  if (known == "PollInterval") {
    unsigned long long ms = 0;
    if (!ParseUnsigned(v.substr(eq + 1), 65535, &ms))
      return "PollInterval: milliseconds 0..65535, not '" + v.substr(eq + 1) + "'";
  }
  if (known == "AnswerOnReply" && v.substr(eq + 1) != "0" && v.substr(eq + 1) != "1")
    return "AnswerOnReply: 0 or 1, not '" + v.substr(eq + 1) + "'";
  if (!known.empty()) return "";
  std::string list;
  for (const auto& known : KnownSettings()) list += (list.empty() ? "" : ", ") + known;
  return "the driver reads no setting '" + key + "'; it reads " + list;
}

std::string PortSettingReason(const std::string& v) {
  const size_t eq = v.find('=');
  const std::string name = Upper(v.substr(0, eq));
  bool known = false;
  for (PortKind kind : {PortKind::Tcp, PortKind::Serial}) {
    for (const auto& n : PortSettingNames(kind)) known = known || n == name;
  }
  if (eq != std::string::npos && known) return "";
  return "NAME=VALUE with NAME one of RECONNECT_MS, RECONNECT_MAX_MS, CONNECT_TIMEOUT_MS, "
         "TCP_NODELAY, LOCALPORT (tcp) or RS485 (serial), not '" +
         v + "'";
}

std::string FlagsReason(const std::string& v) {
  std::string error;
  return ParseFlags(v, &error) ? "" : error;
}

std::string IntervalReason(const std::string& v) {
  uint64_t ms = 0;
  if (toolcli::ParseWhole(v, 3600000, &ms) && ms > 0) return "";
  return "an interval of 1-3600000 ms, not '" + v + "'";
}

std::string ScanListReason(const std::string& v) {
  std::vector<std::string> addresses;
  std::string error;
  return ParseScanList(v, &addresses, &error) ? "" : error;
}

std::string TraceReason(const std::string& v) {
  if (v == "0" || v == "1" || v == "2") return "";
  return "MODE is 0 (packets, cache and alarms), 1 (writes) or 2 (errors and alarms), not '" + v +
         "'";
}

// The options of each group, in the order the help shows them: name, where
// it goes, its help.
void AddSetupOptions(CLI::App& app, Options& o, Words& w) {
  using toolcli::Check;
  const char* setup = "Set-up";
  app.add_option("--driver", o.driver,
                 "driver library (default: libkorvane.so beside this\nprogram, then "
                 "../lib/i386-linux-gnu/korvane/)")
      ->type_name("PATH")
      ->group(setup);
  app.add_option("--config", o.config,
                 "host configuration file: [KORVANE] settings and\n[HOST] BIN, the directory of "
                 "korvane.dbf")
      ->type_name("FILE")
      ->group(setup);
  app.add_option("--set", w.settings,
                 "override a [KORVANE] setting for this run (repeatable),\ne.g. --set "
                 "MaxScanListElements=12")
      ->type_name("KEY=VALUE")
      ->check(Check(SettingReason))
      ->group(setup);
  app.add_option("--db", o.database,
                 "unit-type database (default: [HOST] BIN of --config,\nthen ./korvane.dbf, then "
                 "the sample database of the\ninstallation or the build tree)")
      ->type_name("FILE")
      ->group(setup);
  app.add_option("--port", o.port, R"(the channel's port (default: sim):
  tcp:HOST:PORT              TCP/IP connection
  serial:DEVICE[:SETTINGS][:rs485]
                             serial line; SETTINGS as
                             9600-8E1 (baud-data bits,
                             parity N/E/O, stop bits);
                             rs485: the kernel's RS-485
                             direction control. Windows:
                             DEVICE is COM1, COM12, ...
  sim[:CONFIG]               the controller simulator
                             in this process, on a loop
                             port. CONFIG: its JSON
                             configuration; without
                             one, sim.json beside the
                             database, else one unit 1:5)")
      ->type_name("PORT")
      ->group(setup);
  app.add_option("--port-set", w.portSettings, R"(a setting of the port (repeatable). TCP:
  RECONNECT_MS       first wait before connecting
                     again after a failure or a drop,
                     in ms (default 500), doubled
                     after each failed attempt
  RECONNECT_MAX_MS   longest such wait, in ms
                     (default 30000)
  CONNECT_TIMEOUT_MS one connection attempt, in ms
                     (default 5000)
  TCP_NODELAY, LOCALPORT
serial: RS485 (1: direction control on),
  RECONNECT_MS, RECONNECT_MAX_MS: the same waits
  before opening a line again whose device went
  away (a USB adapter pulled))")
      ->type_name("NAME=VALUE")
      ->check(Check(PortSettingReason))
      ->group(setup);
  app.add_option("--units", o.unitTableSize, "entries of the host's unit table (default 16)")
      ->type_name("N")
      ->check(toolcli::WholeNumber(1, 255))
      ->group(setup);
}

void AddPointOptions(CLI::App& app, Options& o, Words& w) {
  using toolcli::Check;
  const char* points = "Units and points";
  app.add_option("units", w.positional, R"(UNIT: network:node, with an optional g mark: 1:5,
1:5g. The points that follow belong to it. Each unit
is taken into use (InitUnit) before its points are
requested.
POINT: AB1.2     the index's prefix, group counted
                 from 1, sub-index
       [12]01.2  the index in brackets, group
                 counted from 1
       12/0.2    INDEX/GROUP.SUB, group counted
                 from 0
       SP1.0-SP1.5  the points of a block from the
                 first sub-index to the last (read only)
:TYPE: digital (value type 0), int (1, 16-bit), long
(2, as a 32-bit integer), uint (2, as an unsigned
32-bit integer), real (2, as a single-precision
number), text[:N] (7, data area of N
bytes, 32 by default), number (7, the value text,
given as a number when it holds one), hex (the raw
record as the unit's reply carried it, in hex; read
only). Without a type the database's data type
decides: numbers with a value text (fixed point,
integers, minutes) read as number, so that a value
is a number in JSON and CSV; :text keeps the text.
Data types 7, 8 and 10-15, which have no conversion,
read as hex.
=VALUE: write VALUE (writes go first, then the reads))")
      ->option_text("UNIT POINT[:TYPE][=VALUE]...")
      ->group(points);
  app.add_flag_callback(
         "-b,--block", [&o] { o.flags |= kFlagWholeBlock; },
         "point flag: the cache keeps the whole block")
      ->group(points);
  app.add_flag_callback(
         "-s,--scan-list", [&o] { o.flags |= kFlagScanList; },
         "point flag: may be read in a scan list")
      ->group(points);
  app.add_flag_callback(
         "-r,--refresh", [&o] { o.flags |= kFlagPeriodicRefresh; },
         "point flag: read again at every refresh interval")
      ->group(points);
  app.add_option("--flags", w.flagLetters, "the same as letters: b, s, r")
      ->type_name("LETTERS")
      ->check(Check(FlagsReason))
      ->group(points);
}

void AddModeOptions(CLI::App& app, Options& o, Words& w) {
  using toolcli::Check;
  const char* modes = "Modes";
  app.add_flag("--watch{1000}", o.watchIntervalMs,
               R"(live table refreshed every MS ms of host time (default
1000), until Ctrl-C or q. On a terminal a full screen
that fits the window (the alternate screen, redrawn
when the window changes size): value, result and age
of each point, changes marked, failures in red
(NO_COLOR set: no colour), the main counters in the
footer and with --stats all of them below the points.
Keys: Up/Down or j/k a row, PgUp/PgDn or b/space a
page, Home/End or g/G, q ends. Host messages, alarm
events and --trace lines without --trace-file go to a
pane at the bottom. Without a terminal (or TERM=dumb),
and in the Windows build, which has no curses library,
plain lines instead: each point's first value and
every change)")
      ->option_text("[MS]")
      ->check(Check(IntervalReason))
      ->group(modes);
  app.add_option("--count", o.watchCount, "end the watch after N refreshes")
      ->type_name("N")
      ->check(toolcli::WholeNumber(1, 1000000000))
      ->group(modes);
  app.add_option("--script", w.script,
                 "commands from FILE, one a line ('-': standard input);\none JSON object a line "
                 "out per command (see docs/korvane-poll.md, Scripts)")
      ->type_name("FILE")
      ->group(modes);
  app.add_flag("--quiet", o.quiet,
               "no host messages (connected, connection lost, ...) on\nstandard error: only "
               "the results and errors; a set-up\nthat fails still says why")
      ->group(modes);
  app.add_flag("--minutes-as-numbers", o.minutesAsNumbers,
               "a number point that holds minutes of the day (06:30)\nis read as the minutes "
               "since midnight (390) in\nJSON, CSV and csv-wide; the watch screen shows 06:30")
      ->group(modes);
  app.add_flag("--keep-going", o.keepGoing,
               "a script goes on after a line that failed (by default\nit stops there; what "
               "was sent with & is still\nanswered)")
      ->group(modes);
  app.add_option("--scan", o.scanList, R"(bus scan: asks each address of LIST for its unit
block on the bare port (--scan-timeout, one retry),
then takes the units that answered into use (InitUnit)
and prints one line for each address: present with
the unit's name and software version from its own
block, absent (result 23), or error. LIST: addresses
and ranges separated by commas, as in ForceOffLine:
1:1-1:32,2:5g (a g mark on an entry marks all of its
addresses; 1:2 and 1:2g are both asked). Exit status
0 when a unit answered)")
      ->type_name("LIST")
      ->check(Check(ScanListReason))
      ->group(modes);
  app.add_option("--scan-timeout", o.scanTimeoutSeconds,
                 "host time an address has to answer one probe read of\nthe scan, default 0.3; "
                 "a silent address is asked twice")
      ->type_name("SECONDS")
      ->check(toolcli::Number(0, 86400, "seconds above 0, at most 86400", false))
      ->group(modes);
  app.add_flag("--stats", o.stats,
               "print the channel's twenty statistics counters; with\n--watch on a terminal, "
               "all of them below the points")
      ->group(modes);
}

void AddOutputOptions(CLI::App& app, Options& o, Words& w) {
  using toolcli::Check;
  const char* output = "Output";
  app.add_option("--format", w.format,
                 R"(text, json (one object a line), csv, or csv-wide: a
header row with a column per point (UNIT POINT), then
one row per refresh of --watch (one row for the reads
of a one-shot run), for a spreadsheet trend; the other
records go to standard error then. Numbers are JSON
and CSV numbers: a fixed-point or integer parameter
reads as type number unless :text is given. Every
result with a UTC time stamp and its status. Default:
json for --script, text otherwise)")
      ->type_name("FORMAT")
      ->check(toolcli::OneOf({"text", "json", "csv", "csv-wide"}))
      ->group(output);
  app.add_option("--trace", w.trace,
                 "the driver's debug output: 0 packets, cache and alarm\nevents; 1 write requests "
                 "only; 2 errors, alarm events\nand undefined points. On standard error, each "
                 "text\nwith a UTC time stamp, its direction, its data in hex\nand the frame "
                 "they hold decoded (as korvane-decode does)")
      ->type_name("MODE")
      ->check(Check(TraceReason))
      ->group(output);
  app.add_option("--trace-file", o.traceFile, "the debug output into FILE instead")
      ->type_name("FILE")
      ->group(output);
  app.add_option("--pcap", o.pcap,
                 "write every frame on the port, both directions, to a\npcap capture (link type "
                 "USER0; korvane-decode and the\nWireshark dissector contrib/wireshark/korvane.lua "
                 "read it)")
      ->type_name("FILE")
      ->group(output);
  app.add_flag("--alarms", o.alarms,
               "ShowAlarmEvents on for this run; alarm events printed\nas time-stamped records "
               "with the results")
      ->group(output);
  app.add_flag("--log", o.log,
               "TraceToLogFile on for this run (KorVane.LOG in the\nworking directory)")
      ->group(output);
}

void AddHostOptions(CLI::App& app, Options& o) {
  const char* host = "Host";
  app.add_option("--timeout", o.timeoutSeconds,
                 "withdraw a request (CancelDCB) not completed within\nthis host time and report a "
                 "time-out (default 30)")
      ->type_name("SECONDS")
      ->check(toolcli::Number(0, 86400, "seconds above 0, at most 86400", false))
      ->group(host);
  app.add_option("--speed", o.speed,
                 "run the host clock N times faster than the wall clock\n(default 1); 0 runs it as "
                 "fast as the machine can,\nwhich suits the in-process simulator")
      ->type_name("N")
      ->check(toolcli::Number(0, 1000000, "a factor: 0 (no waiting) or above 0, at most 1000000"))
      ->group(host);
}

const char kUsage[] =
    "korvane-poll [OPTIONS] UNIT [POINT[:TYPE][=VALUE]]... [UNIT POINT...]...\n"
    "korvane-poll [OPTIONS] --watch [MS] UNIT POINT[:TYPE]...\n"
    "korvane-poll [OPTIONS] --script FILE|-\n"
    "korvane-poll [OPTIONS] --scan LIST [--scan-timeout SECONDS]\n"
    "korvane-poll [OPTIONS] dump UNIT [INDEX[/GROUP]]... [--groups N] [--output FILE]\n"
    "korvane-poll [OPTIONS] restore FILE [UNIT] [--dry-run] [--force] [--output FILE]\n"
    "korvane-poll [OPTIONS] --stats";

const char kDescription[] =
    "Reads and writes points of Korvane controllers through the driver library, as\n"
    "an I/O server does: the library is loaded and every request goes through its\n"
    "Driver entry.";

const char kFooter[] =
    R"(Reception is polled every hostPolls ms of the driver information and whenever
the port has bytes. SIGINT (Ctrl-C) and SIGTERM withdraw what is outstanding,
close the channel and print the statistics.

Parameter sets (dump and restore):
  dump UNIT [INDEX[/GROUP]]...  reads every parameter the database defines
      for the unit block and the blocks named (INDEX: groups 0..N-1 of
      --groups; none named: every index) and writes one JSON document: the
      unit, its unit type, the SHA-256 of korvane.dbf and each point with
      its type, value text and raw bytes in hex
  restore FILE [UNIT]  reads the same points of the unit (the file's, or
      UNIT), shows each difference (current, wanted), writes the value part
      of each (the unit block is left alone), reads back and reports every
      write; refused with status 6 for another database or unit type

Exit status:
  0  success
  1  a request failed: the driver's result code and its meaning are printed
  2  usage error: command line, point text, value or script line
  3  set-up failure: driver library, database, configuration or port
  4  host time-out: a request was withdrawn after --timeout
  5  interrupted by SIGINT or SIGTERM before the end (a watch ended by
     Ctrl-C or SIGTERM exits 0)
  6  restore refused: the parameter set was read with another database or
     from a unit of another type (see --force))";

void BuildApp(CLI::App& app, Options& o, Words& w) {
  toolcli::Configure(app, "korvane-poll", kUsage, kDescription);
  app.footer(kFooter);
  app.get_help_ptr()->group("Host");
  app.get_version_ptr()->group("Host");
  AddSetupOptions(app, o, w);
  AddPointOptions(app, o, w);
  AddModeOptions(app, o, w);
  AddParameterSetOptions(app, w.parameterSet);
  AddOutputOptions(app, o, w);
  AddHostOptions(app, o);
}

// The interval of --watch is optional: it is the next word when that is a
// number, and a unit address otherwise.
std::vector<std::string> JoinWatchInterval(const std::vector<std::string>& args) {
  std::vector<std::string> joined;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--watch" && i + 1 < args.size() && AllDigits(args[i + 1])) {
      joined.push_back("--watch=" + args[++i]);
    } else {
      joined.push_back(args[i]);
    }
  }
  return joined;
}

// The option words that become settings, flags, the format and the trace.
void TakeWords(const CLI::App& app, const Words& w, Options& o) {
  for (const auto& v : w.settings) {
    const size_t eq = v.find('=');
    o.settings.emplace_back(CanonicalSetting(v.substr(0, eq)), v.substr(eq + 1));
  }
  for (const auto& v : w.portSettings) {
    const size_t eq = v.find('=');
    o.portSettings.emplace_back(Upper(v.substr(0, eq)), v.substr(eq + 1));
  }
  for (const auto& letters : w.flagLetters) {
    std::string error;
    o.flags |= ParseFlags(letters, &error).value_or(0);
  }
  o.watch = app.count("--watch") > 0;
  if (app.count("--script") > 0) o.script = w.script;
  if (app.count("--format") > 0) {
    o.formatGiven = true;
    o.format = w.format == "json"       ? Format::Json
               : w.format == "csv"      ? Format::Csv
               : w.format == "csv-wide" ? Format::CsvWide
                                        : Format::Text;
  }
  if (!w.trace.empty()) o.traceMode = w.trace[0] - '0';
}

// dump or restore as the first word, with what belongs to it; the reason
// when it does not parse.
std::string TakeParameterSet(const CLI::App& app, const Words& w, Options& o) {
  if (w.positional.empty() || !IsParameterSetWord(w.positional[0])) {
    return ParameterSetOptionsWithoutCommand(app);
  }
  std::string error;
  o.parameterSet = ParseParameterSetCommand(w.positional, w.parameterSet, app, &error);
  if (!o.parameterSet) return error;
  if (o.script || o.watch || !o.scanList.empty()) {
    return w.positional[0] + " cannot be combined with --watch, --script or --scan";
  }
  return "";
}

// Each unit with the points that follow it.
std::string TakeUnits(const Words& w, Options& o) {
  for (const auto& word : o.parameterSet ? std::vector<std::string>() : w.positional) {
    if (IsUnitAddress(word)) {
      o.units.push_back(UnitArgument{word, {}});
      continue;
    }
    if (o.units.empty()) {
      return "'" + word + "' is not a unit address (network:node, e.g. 1:5 or 1:5g); " +
             "give the unit before its points";
    }
    PointArgument p = SplitPoint(word);
    if (p.point.empty()) return "'" + word + "': a point text is missing";
    std::vector<std::string> points;
    std::string error;
    if (!ExpandPointRange(p.point, &points, &error)) return error;
    if (points.size() > 1 && p.value) return "'" + word + "': a range of points is not written";
    for (const auto& point : points) {
      p.point = point;
      o.units.back().points.push_back(p);
    }
  }
  return "";
}

// What the modes take from one another, and the unit table a scan needs.
std::string CheckModes(const CLI::App& app, Options& o) {
  if (o.script && !o.units.empty()) {
    return "--script takes its units and points from the script, not the command line";
  }
  if (o.script && o.watch) return "--watch and --script cannot be combined";
  if (o.keepGoing && !o.script) return "--keep-going belongs to --script";
  if (o.watchCount && !o.watch) return "--count belongs to --watch";
  if (!o.scanList.empty() && (o.script || o.watch || !o.units.empty())) {
    return "--scan takes its units from its list: no units, --watch or --script with it";
  }
  if (!o.scanList.empty() && app.count("--units") == 0) {
    // One entry per address, as far as the table goes.
    std::vector<std::string> addresses;
    std::string error;
    ParseScanList(o.scanList, &addresses, &error);
    o.unitTableSize = static_cast<int16_t>(
        std::max<size_t>(o.unitTableSize, std::min<size_t>(255, addresses.size())));
  }
  if (app.count("--scan-timeout") > 0 && o.scanList.empty()) {
    return "--scan-timeout belongs to --scan";
  }
  return "";
}

// The trace, the watch's points, something to do, and the format.
std::string CheckOutput(const Options& o) {
  if (o.alarms && o.traceMode == 1) {
    return "--alarms needs --trace 0 or 2: mode 1 carries write requests only";
  }
  if (!o.traceFile.empty() && !o.traceMode && !o.alarms) {
    return "--trace-file needs --trace MODE (or --alarms)";
  }
  if (o.watch) {
    bool anyPoint = false;
    for (const auto& u : o.units) anyPoint = anyPoint || !u.points.empty();
    if (!anyPoint) return "--watch needs a unit and at least one point";
  }
  if (!o.script && o.units.empty() && !o.stats && o.scanList.empty() && !o.parameterSet) {
    return "nothing to do: give a unit and points, --scan, --stats, or --script (see --help)";
  }
  if (o.format == Format::CsvWide && (o.script || !o.scanList.empty())) {
    return "--format csv-wide is for the reads of --watch and of a one-shot run, not for " +
           std::string(o.script ? "--script" : "--scan");
  }
  return "";
}

}  // namespace

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  Words w;
  CLI::App app;
  BuildApp(app, o, w);
  ParseOutcome out;
  out.result = toolcli::Parse(app, JoinWatchInterval(args));
  auto fail = [&](const std::string& error) {
    out.result.kind = toolcli::Parsed::kUsageError;
    out.result.text = error;
    out.error = error;
    return out;
  };
  switch (out.result.kind) {
    case toolcli::Parsed::kUsageError:
      return fail(out.result.text);
    case toolcli::Parsed::kHelp:
    case toolcli::Parsed::kVersion:
      o.help = out.result.kind == toolcli::Parsed::kHelp;
      o.version = !o.help;
      out.options = o;
      return out;
    case toolcli::Parsed::kRun:
      break;
  }
  TakeWords(app, w, o);
  std::string error = TakeParameterSet(app, w, o);
  if (error.empty()) error = TakeUnits(w, o);
  if (error.empty()) error = CheckModes(app, o);
  if (error.empty()) error = CheckOutput(o);
  if (!error.empty()) return fail(error);
  if (o.script && !o.formatGiven) o.format = Format::Json;
  out.options = o;
  return out;
}

std::string HelpText() {
  Options o;
  Words w;
  CLI::App app;
  BuildApp(app, o, w);
  return app.help();
}

}  // namespace poll
