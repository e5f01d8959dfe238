#include "cli.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "exit_codes.h"
#include "points.h"
#include "port_settings.h"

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

bool ParseDouble(const std::string& s, double* out) {
  if (s.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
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

ParseOutcome ParseCommandLine(const std::vector<std::string>& args) {
  Options o;
  ParseOutcome out;
  auto fail = [&](const std::string& error) {
    out.error = error;
    return out;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    if (arg.rfind("--", 0) == 0) {
      size_t eq = arg.find('=');
      if (eq != std::string::npos) {
        inlineValue = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    auto value = [&](std::string* v) {
      if (inlineValue) {
        *v = *inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) return false;
      *v = args[++i];
      return true;
    };
    std::string v;
    auto needValue = [&](const char* what) {
      if (!value(&v)) {
        out.error = arg + " needs " + what;
        return false;
      }
      return true;
    };

    if (arg == "-h" || arg == "--help") {
      o.help = true;
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--driver") {
      if (!needValue("a library path")) return out;
      o.driver = v;
    } else if (arg == "--config") {
      if (!needValue("a configuration file")) return out;
      o.config = v;
    } else if (arg == "--set") {
      if (!needValue("KEY=VALUE")) return out;
      size_t eq = v.find('=');
      if (eq == std::string::npos || eq == 0) return fail("--set needs KEY=VALUE, not '" + v + "'");
      std::string key = v.substr(0, eq);
      std::string canonical;
      for (const auto& known : KnownSettings()) {
        if (strcasecmp(known.c_str(), key.c_str()) == 0) canonical = known;
      }
      if (canonical.empty()) {
        std::string list;
        for (const auto& known : KnownSettings()) list += (list.empty() ? "" : ", ") + known;
        return fail("--set: the driver reads no setting '" + key + "'; it reads " + list);
      }
      o.settings.emplace_back(canonical, v.substr(eq + 1));
    } else if (arg == "--db") {
      if (!needValue("a korvane.dbf path")) return out;
      o.database = v;
    } else if (arg == "--port") {
      if (!needValue("a port (tcp:HOST:PORT, serial:DEVICE[:SETTINGS], sim[:CONFIG])")) return out;
      o.port = v;
    } else if (arg == "--port-set") {
      if (!needValue("NAME=VALUE")) return out;
      size_t eq = v.find('=');
      std::string name = v.substr(0, eq);
      for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      bool known = false;
      for (PortKind kind : {PortKind::Tcp, PortKind::Serial}) {
        for (const auto& n : PortSettingNames(kind)) known = known || n == name;
      }
      if (eq == std::string::npos || !known) {
        return fail(
            "--port-set NAME=VALUE: NAME is one of RECONNECT_MS, RECONNECT_MAX_MS, "
            "CONNECT_TIMEOUT_MS, TCP_NODELAY, LOCALPORT (tcp) or RS485 (serial), not '" +
            v + "'");
      }
      o.portSettings.emplace_back(name, v.substr(eq + 1));
    } else if (arg == "--units") {
      unsigned long long n = 0;
      if (!needValue("a count")) return out;
      if (!ParseUnsigned(v, 255, &n) || n == 0) return fail("--units needs a count 1-255");
      o.unitTableSize = static_cast<int16_t>(n);
    } else if (arg == "-b" || arg == "--block") {
      o.flags |= kFlagWholeBlock;
    } else if (arg == "-s" || arg == "--scan") {
      o.flags |= kFlagScanList;
    } else if (arg == "-r" || arg == "--refresh") {
      o.flags |= kFlagPeriodicRefresh;
    } else if (arg == "--flags") {
      if (!needValue("letters of b, s, r")) return out;
      std::string error;
      auto flags = ParseFlags(v, &error);
      if (!flags) return fail(error);
      o.flags |= *flags;
    } else if (arg == "--watch") {
      o.watch = true;
      // The interval is optional: taken when the next word is a number.
      unsigned long long ms = 0;
      if (inlineValue) {
        if (!ParseUnsigned(*inlineValue, 3600000, &ms) || ms == 0) {
          return fail("--watch needs an interval of 1-3600000 ms");
        }
        o.watchIntervalMs = static_cast<uint32_t>(ms);
      } else if (i + 1 < args.size() && AllDigits(args[i + 1])) {
        if (!ParseUnsigned(args[i + 1], 3600000, &ms) || ms == 0) {
          return fail("--watch needs an interval of 1-3600000 ms");
        }
        o.watchIntervalMs = static_cast<uint32_t>(ms);
        ++i;
      }
    } else if (arg == "--count") {
      unsigned long long n = 0;
      if (!needValue("a number of refreshes")) return out;
      if (!ParseUnsigned(v, 1000000000, &n) || n == 0)
        return fail("--count needs a number above 0");
      o.watchCount = static_cast<uint32_t>(n);
    } else if (arg == "--script") {
      if (!needValue("a file, or - for standard input")) return out;
      o.script = v;
    } else if (arg == "--stats") {
      o.stats = true;
    } else if (arg == "--format") {
      if (!needValue("text, json or csv")) return out;
      o.formatGiven = true;
      if (v == "text") {
        o.format = Format::Text;
      } else if (v == "json") {
        o.format = Format::Json;
      } else if (v == "csv") {
        o.format = Format::Csv;
      } else {
        return fail("--format is text, json or csv, not '" + v + "'");
      }
    } else if (arg == "--trace") {
      if (!needValue("a mode 0, 1 or 2")) return out;
      if (v != "0" && v != "1" && v != "2") {
        return fail(
            "--trace MODE: 0 (packets, cache and alarms), 1 (writes), 2 (errors and "
            "alarms), not '" +
            v + "'");
      }
      o.traceMode = v[0] - '0';
    } else if (arg == "--trace-file") {
      if (!needValue("a file")) return out;
      o.traceFile = v;
    } else if (arg == "--alarms") {
      o.alarms = true;
    } else if (arg == "--log") {
      o.log = true;
    } else if (arg == "--timeout") {
      if (!needValue("seconds")) return out;
      if (!ParseDouble(v, &o.timeoutSeconds) || o.timeoutSeconds <= 0 || o.timeoutSeconds > 86400) {
        return fail("--timeout needs seconds above 0 (at most 86400)");
      }
    } else if (arg == "--speed") {
      if (!needValue("a factor")) return out;
      if (!ParseDouble(v, &o.speed) || o.speed < 0 || o.speed > 1000000) {
        return fail("--speed needs a factor: 0 (no waiting) or above 0");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return fail("unknown option " + arg);
    } else if (IsUnitAddress(arg)) {
      o.units.push_back(UnitArgument{arg, {}});
    } else {
      if (o.units.empty()) {
        return fail("'" + arg + "' is not a unit address (network:node, e.g. 1:5 or 1:5g); " +
                    "give the unit before its points");
      }
      PointArgument p = SplitPoint(arg);
      if (p.point.empty()) return fail("'" + arg + "': a point text is missing");
      o.units.back().points.push_back(p);
    }
  }
  if (o.help || o.version) {
    out.options = o;
    return out;
  }
  if (o.script && !o.units.empty()) {
    return fail("--script takes its units and points from the script, not the command line");
  }
  if (o.script && o.watch) return fail("--watch and --script cannot be combined");
  if (o.watchCount && !o.watch) return fail("--count belongs to --watch");
  if (o.alarms && o.traceMode == 1) {
    return fail("--alarms needs --trace 0 or 2: mode 1 carries write requests only");
  }
  if (!o.traceFile.empty() && !o.traceMode && !o.alarms) {
    return fail("--trace-file needs --trace MODE (or --alarms)");
  }
  if (o.watch) {
    bool anyPoint = false;
    for (const auto& u : o.units) anyPoint = anyPoint || !u.points.empty();
    if (!anyPoint) return fail("--watch needs a unit and at least one point");
  }
  if (!o.script && o.units.empty() && !o.stats) {
    return fail("nothing to do: give a unit and points, --stats, or --script (see --help)");
  }
  if (o.script && !o.formatGiven) o.format = Format::Json;
  out.options = o;
  return out;
}

std::string HelpText() {
  return R"(Usage: korvane-poll [OPTIONS] UNIT [POINT[:TYPE][=VALUE]]... [UNIT POINT...]...
       korvane-poll [OPTIONS] --watch [MS] UNIT POINT[:TYPE]...
       korvane-poll [OPTIONS] --script FILE|-
       korvane-poll [OPTIONS] --stats

Reads and writes points of Korvane controllers through the driver library, as
an I/O server does: the library is loaded and every request goes through its
Driver entry.

Set-up:
  --driver PATH         driver library (default: libkorvane.so beside this
                        program, then ../lib/korvane/)
  --config FILE         host configuration file: [KORVANE] settings and
                        [HOST] BIN, the directory of korvane.dbf
  --set KEY=VALUE       override a [KORVANE] setting for this run (repeatable),
                        e.g. --set MaxScanListElements=12
  --db FILE             unit-type database (default: [HOST] BIN of --config,
                        then ./korvane.dbf, then the sample database of the
                        installation or the build tree)
  --port PORT           the channel's port (default: sim):
                          tcp:HOST:PORT              TCP/IP connection
                          serial:DEVICE[:SETTINGS][:rs485]
                                                     serial line; SETTINGS as
                                                     9600-8E1 (baud-data bits,
                                                     parity N/E/O, stop bits);
                                                     rs485: the kernel's RS-485
                                                     direction control
                          sim[:CONFIG]               the controller simulator
                                                     in this process, on a loop
                                                     port. CONFIG: its JSON
                                                     configuration; without
                                                     one, sim.json beside the
                                                     database, else one unit 1:5
  --port-set NAME=VALUE a setting of the port (repeatable). TCP:
                          RECONNECT_MS       first wait before connecting
                                             again after a failure or a drop,
                                             in ms (default 500), doubled
                                             after each failed attempt
                          RECONNECT_MAX_MS   longest such wait, in ms
                                             (default 30000)
                          CONNECT_TIMEOUT_MS one connection attempt, in ms
                                             (default 5000)
                          TCP_NODELAY, LOCALPORT
                        serial: RS485 (1: direction control on)
  --units N             entries of the host's unit table (default 16)

Units and points:
  UNIT                  network:node, with an optional g mark: 1:5, 1:5g. The
                        points that follow belong to it. Each unit is taken
                        into use (InitUnit) before its points are requested.
  POINT                 AB1.2     the index's prefix, group counted from 1, sub-index
                        [12]01.2  the index in brackets, group counted from 1
                        12/0.2    INDEX/GROUP.SUB, group counted from 0
  :TYPE                 digital (value type 0), int (1, 16-bit), long (2, as a
                        32-bit integer), real (2, as a single-precision number),
                        text[:N] (7, data area of N bytes, 32 by default).
                        Without a type the database's data type decides.
  =VALUE                write VALUE (writes go first, then the reads)
  -b, --block           point flag: the cache keeps the whole block
  -s, --scan            point flag: may be read in a scan list
  -r, --refresh         point flag: read again at every refresh interval
  --flags LETTERS       the same as letters: b, s, r

Modes:
  (none)                one-shot: the requests once, the values printed
  --watch [MS]          live table refreshed in place every MS ms of host time
                        (default 1000): value, result and age of each point,
                        changes marked, the statistics below; until Ctrl-C.
                        Without a terminal, plain lines instead.
  --count N             end the watch after N refreshes
  --script FILE         commands from FILE, one a line ('-': standard input);
                        one JSON object a line out per command (see README)
  --stats               print the channel's twenty statistics counters

Output:
  --format FORMAT       text, json (one object a line) or csv; every result
                        with a UTC time stamp and its status. Default: json
                        for --script, text otherwise
  --trace MODE          the driver's debug output: 0 packets, cache and alarm
                        events; 1 write requests only; 2 errors, alarm events
                        and undefined points. On standard error, each text
                        with a UTC time stamp, its direction and its data in hex
  --trace-file FILE     the debug output into FILE instead
  --alarms              ShowAlarmEvents on for this run; alarm events printed
                        as time-stamped records with the results
  --log                 TraceToLogFile on for this run (KorVane.LOG in the
                        working directory)

Host:
  --timeout SECONDS     withdraw a request (CancelDCB) not completed within
                        this host time and report a time-out (default 30)
  --speed N             run the host clock N times faster than the wall clock
                        (default 1); 0 runs it as fast as the machine can,
                        which suits the in-process simulator
  -h, --help            this text
  --version             the program's version

Reception is polled every hostPolls ms of the driver information and whenever
the port has bytes. SIGINT (Ctrl-C) and SIGTERM withdraw what is outstanding,
close the channel and print the statistics.

Exit status:
  0  success
  1  a request failed: the driver's result code and its meaning are printed
  2  usage error: command line, point text, value or script line
  3  set-up failure: driver library, database, configuration or port
  4  host time-out: a request was withdrawn after --timeout
  5  interrupted by SIGINT or SIGTERM before the end (a watch ended by
     Ctrl-C or SIGTERM exits 0)
)";
}

}  // namespace poll
