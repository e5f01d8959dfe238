#include "options.h"

#include "command_line.h"
#include "option_checks.h"

namespace {

const char kDescription[] =
    "Simulates the controllers of one Korvane bus line for the driver: answers\n"
    "reads, scan lists and writes from the values of a korvane.dbf, sends alarm\n"
    "events, and injects faults on request.";

const char kFooter[] =
    "Control commands (standard input or --control): set UNIT POINT VALUE,\n"
    "get UNIT POINT, alarm UNIT INDEX GROUP SUB, fault NAME on|off [P], faults,\n"
    "units, counters, help. POINT is index.group.sub, e.g. 12.0.3.\n"
    "\n"
    "Prints \"listening on HOST:PORT\" or \"pty PATH\" once ready; SIGINT or SIGTERM\n"
    "ends it, printing the counters. Exit status: 0 after a signal, 1 when the\n"
    "configuration, database or line cannot be set up, 2 for a bad command line.";

const char kFaultHelp[] =
    "add a fault (repeatable): NAME[:key=value,...]\n"
    "NAME: drop corrupt noise duplicate split delay noack silent\n"
    "keys: p=PROBABILITY dir=in|out unit=NET:NODE at=N+N+..\n"
    "      every=N clear-after=N limit=N ms=DELAY jitter=MS\n"
    "      chunk=MAXBYTES gap=MS bytes=NOISEBYTES dle=0|1\n"
    "e.g. --fault drop:p=0.1  --fault silent:unit=1:5,clear-after=3";

std::string FaultReason(const std::string& text) {
  try {
    korvane_sim::ParseFaultRule(text);
    return "";
  } catch (const korvane_sim::FaultError& e) {
    return e.what();
  }
}

// Every option of the simulator, one line each: name, where it goes, its help.
void AddOptions(CLI::App& app, Options& o) {
  app.add_option("--config", o.config,
                 "JSON configuration (default: the example sim.json in\n"
                 "../share/korvane/examples or the build's examples folder,\nrelative to the "
                 "program, else ./examples/sim.json)")
      ->type_name("FILE");
  app.add_option("--db", o.database, "korvane.dbf to use instead of the configuration's")
      ->type_name("FILE");
  app.add_option("--listen", o.listen,
                 "TCP address to listen on (default 127.0.0.1:20700; port 0\npicks a free one); "
                 "one driver connection at a time")
      ->type_name("HOST:PORT");
  app.add_flag("--allow-remote", o.allowRemote, "allow --listen on an address other than loopback");
  app.add_flag("--pty", o.pty,
               "serve a pseudo-terminal instead of TCP; its path is printed\nfor a serial: port of "
               "the host");
  app.add_option("--control", o.control, "also take control commands on this loopback TCP port")
      ->type_name("HOST:PORT");
  app.add_flag_callback(
      "--no-stdin", [&o] { o.readStdin = false; },
      "do not read control commands from standard input");
  app.add_option("--fault", kFaultHelp)
      ->type_name("FAULT")
      ->check(toolcli::Check(FaultReason))
      ->each(
          [&o](const std::string& text) { o.faults.push_back(korvane_sim::ParseFaultRule(text)); });
  app.add_option("--seed", o.seed, "seed of the faults and random walks (a seed repeats a run)")
      ->type_name("N")
      ->check(toolcli::WholeNumber(0, UINT32_MAX));
  app.add_option("--baud", o.baud,
                 "pace both directions like a serial line of N baud (10 bits a byte)")
      ->type_name("N")
      ->check(toolcli::WholeNumber(0, UINT32_MAX));
  app.add_option("--turnaround", o.turnaround,
                 "a unit answers MS milliseconds after a request has arrived\n(units with their "
                 "own turnaroundMs keep theirs)")
      ->type_name("MS")
      ->check(toolcli::WholeNumber(0, UINT32_MAX));
  app.add_option("--log", o.log,
                 "log every frame in and out to FILE, or - for standard output:\ntime, rx (from "
                 "the driver) or tx, hex bytes, decoded fields")
      ->type_name("FILE|-");
  app.add_option(
         "--pcap", o.pcap,
         "write every frame in both directions to a pcap capture\n(link type USER0; "
         "korvane-decode and the Wireshark\ndissector contrib/wireshark/korvane.lua read it)")
      ->type_name("FILE");
}

}  // namespace

toolcli::ParseResult ParseOptions(int argc, const char* const* argv, Options* options) {
  CLI::App app;
  toolcli::Configure(app, "korvane-sim", "korvane-sim [OPTIONS]", kDescription);
  app.footer(kFooter);
  AddOptions(app, *options);
  toolcli::ParseResult result = toolcli::Parse(app, argc, argv);
#ifdef _WIN32
  if (result.kind == toolcli::Parsed::kRun && options->pty) {
    result.kind = toolcli::Parsed::kUsageError;
    result.text =
        "--pty: Windows has no pseudo-terminals; serve the line over TCP (--listen HOST:PORT) "
        "and give the host the port tcp:HOST:PORT";
  }
#endif
  return result;
}

std::string UsageText() {
  Options options;
  CLI::App app;
  toolcli::Configure(app, "korvane-sim", "korvane-sim [OPTIONS]", kDescription);
  app.footer(kFooter);
  AddOptions(app, options);
  return app.help();
}
