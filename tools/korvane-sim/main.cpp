// korvane-sim: the controller simulator as a program.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "default_config.h"
#include "korvane_decode/pcap.h"
#include "korvane_sim/config.h"
#include "korvane_sim/simulator.h"
#include "options.h"
#include "serve.h"

int main(int argc, char** argv) {
  Options options;
  if (auto exit = toolcli::Finish(ParseOptions(argc, argv, &options), "korvane-sim", std::cout,
                                  std::cerr)) {
    return *exit;
  }
  try {
    std::filesystem::path configPath = options.config;
    if (configPath.empty()) {
      const auto found = FindDefaultConfig();
      if (!found) {
        std::fprintf(stderr,
                     "korvane-sim: no sim.json found (../share/korvane/examples, the "
                     "build's examples, ./examples); name one with --config\n");
        return 1;
      }
      configPath = *found;
    }
    korvane_sim::Config config = korvane_sim::LoadConfig(configPath);
    if (!options.database.empty()) config.database = options.database;
    if (options.seed) config.seed = *options.seed;
    if (options.baud) config.baud = *options.baud;
    if (options.turnaround) config.turnaroundMs = *options.turnaround;
    for (const auto& f : options.faults) config.faults.push_back(f);

    std::unique_ptr<std::ofstream> logFile;
    std::function<void(const std::string&)> sink;
    if (options.log == "-") {
      sink = [](const std::string& line) { std::cout << line << std::endl; };
    } else if (!options.log.empty()) {
      logFile = std::make_unique<std::ofstream>(options.log, std::ios::app);
      if (!*logFile) {
        std::fprintf(stderr, "korvane-sim: cannot write the log %s\n", options.log.c_str());
        return 1;
      }
      sink = [&logFile](const std::string& line) { *logFile << line << std::endl; };
    }

    korvane_sim::Simulator sim(config);
    if (sink) sim.SetLog(sink);
    std::printf("korvane-sim: %zu units from %s, database %s\n", sim.Units().size(),
                configPath.string().c_str(), config.database.string().c_str());
    for (const std::string& w : sim.database().warnings()) {
      std::fprintf(stderr, "korvane-sim: database: %s\n", w.c_str());
    }
    ServeSettings serve{options.pty,     options.listen,    options.allowRemote,
                        options.control, options.readStdin, nullptr};
    std::unique_ptr<korvane_decode::PcapWriter> pcap;
    uint32_t clockMs = 0;
    if (!options.pcap.empty()) {
      std::string error;
      pcap = korvane_decode::PcapWriter::Open(options.pcap, &error);
      if (!pcap) {
        std::fprintf(stderr, "korvane-sim: %s\n", error.c_str());
        return 1;
      }
      // The capture sees the line as the driver does: out is what it sent.
      serve.tap = [&pcap, &clockMs](bool toDriver, std::span<const uint8_t> bytes,
                                    korvane_sim::SimTime at) {
        clockMs = static_cast<uint32_t>(at.count());
        pcap->Add(toDriver ? korvane_decode::Direction::In : korvane_decode::Direction::Out, bytes,
                  std::chrono::system_clock::now(), clockMs);
      };
    }
    Serve(sim, serve);
    if (pcap) pcap->Finish(std::chrono::system_clock::now(), clockMs);
    std::printf("\n%s", sim.CountersText().c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvane-sim: %s\n", e.what());
    return 1;
  }
}
