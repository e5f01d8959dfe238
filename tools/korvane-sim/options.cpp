#include "options.h"

#include <charconv>
#include <stdexcept>
#include <string_view>

const char* const kUsage =
    "usage: korvane-sim [options]\n"
    "\n"
    "Simulates the controllers of one Korvane bus line for the driver: answers\n"
    "reads, scan lists and writes from the values of a korvane.dbf, sends alarm\n"
    "events, and injects faults on request.\n"
    "\n"
    "options:\n"
    "  --config FILE        JSON configuration (default: examples/sim.json in the\n"
    "                       current directory, beside the program, or in the source tree)\n"
    "  --db FILE            korvane.dbf to use instead of the configuration's\n"
    "  --listen HOST:PORT   TCP address to listen on (default 127.0.0.1:20700; port 0\n"
    "                       picks a free one); one driver connection at a time\n"
    "  --allow-remote       allow --listen on an address other than loopback\n"
    "  --pty                serve a pseudo-terminal instead of TCP; its path is printed\n"
    "                       for a serial: port of the host\n"
    "  --control HOST:PORT  also take control commands on this loopback TCP port\n"
    "  --no-stdin           do not read control commands from standard input\n"
    "  --fault FAULT        add a fault (repeatable): NAME[:key=value,...]\n"
    "                       NAME: drop corrupt noise duplicate split delay noack silent\n"
    "                       keys: p=PROBABILITY dir=in|out unit=NET:NODE at=N+N+..\n"
    "                             every=N clear-after=N limit=N ms=DELAY jitter=MS\n"
    "                             chunk=MAXBYTES gap=MS bytes=NOISEBYTES dle=0|1\n"
    "                       e.g. --fault drop:p=0.1  --fault silent:unit=1:5,clear-after=3\n"
    "  --seed N             seed of the faults and random walks (a seed repeats a run)\n"
    "  --baud N             pace output like a serial line of N baud (10 bits a byte)\n"
    "  --log FILE|-         log every frame in and out to FILE, or - for standard output\n"
    "  --help               this text\n"
    "\n"
    "Control commands (standard input or --control): set UNIT POINT VALUE,\n"
    "get UNIT POINT, alarm UNIT INDEX GROUP SUB, fault NAME on|off [P], faults,\n"
    "units, counters, help. POINT is index.group.sub, e.g. 12.0.3.\n"
    "\n"
    "Prints \"listening on HOST:PORT\" or \"pty PATH\" once ready; SIGINT or SIGTERM\n"
    "ends it, printing the counters. Exit status: 0 after a signal, 1 when the\n"
    "configuration, database or line cannot be set up, 2 for a bad command line.\n";

namespace {

uint32_t Count(std::string_view option, std::string_view text) {
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument(std::string(option) + " needs a whole number, not '" +
                                std::string(text) + "'");
  }
  return v;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::invalid_argument(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--config") {
      o.config = value();
    } else if (arg == "--db") {
      o.database = value();
    } else if (arg == "--listen") {
      o.listen = value();
    } else if (arg == "--allow-remote") {
      o.allowRemote = true;
    } else if (arg == "--pty") {
      o.pty = true;
    } else if (arg == "--control") {
      o.control = value();
    } else if (arg == "--no-stdin") {
      o.readStdin = false;
    } else if (arg == "--fault") {
      try {
        o.faults.push_back(korvane_sim::ParseFaultSpec(value()));
      } catch (const korvane_sim::FaultError& e) {
        throw std::invalid_argument(std::string("--fault: ") + e.what());
      }
    } else if (arg == "--seed") {
      o.seed = Count(arg, value());
    } else if (arg == "--baud") {
      o.baud = Count(arg, value());
    } else if (arg == "--log") {
      o.log = value();
    } else {
      throw std::invalid_argument("unknown option '" + std::string(arg) + "'");
    }
  }
  return o;
}
