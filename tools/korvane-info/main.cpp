// korvane-info: loads the driver the way the host does, opens and starts a
// channel on an in-process loop port, and prints the driver information
// block and the statistics names the channel reports.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "command_line.h"
#include "hostcomm.h"
#include "hostcomm/host.h"

namespace {

const char kDescription[] =
    "Loads the Korvane driver, opens a channel and prints the driver's information\n"
    "block and the names of its twenty statistics counters.";

// Copies a fixed-size character field up to its first zero byte, or whole if it has none: four
// bytes "ABCD" without a terminator give four characters, and nothing behind the field is read.
std::string Terminated(const char* text, size_t size) {
  return std::string(text, strnlen(text, size));
}

// Gives back the exit status, so that a failing step can print its reason and leave in one
// statement.
int Fail(const std::string& text) {
  std::fprintf(stderr, "korvane-info: %s\n", text.c_str());
  return 1;
}

struct Settings {
  std::string driverPath, bin, profile, port = "loop:korvane-info";
};

void AddOptions(CLI::App& app, Settings& s) {
  app.add_option(
         "--driver", s.driverPath,
         "the driver library (default: libkorvane.so beside the\nprogram, in "
         "../lib/i386-linux-gnu/korvane when installed, or in\nthe build tree's driver folder)")
      ->type_name("PATH");
  app.add_option("--bin", s.bin,
                 "the host's program directory, where korvane.dbf lies\n(default: [HOST] BIN of "
                 "the profile, else the sample\ndatabase's folder, ../share/korvane/examples "
                 "when\ninstalled)")
      ->type_name("DIR");
  app.add_option("--profile", s.profile,
                 "the host's configuration file ([KORVANE] and [HOST] sections)")
      ->type_name("FILE");
  app.add_option("--port", s.port, "the port of the channel (default: loop:korvane-info)")
      ->type_name("NAME");
}

// The host's program directory: --bin, [HOST] BIN of the profile, else the
// folder of the sample database. Nothing, with the reason, when none is found.
std::optional<std::string> FindBin(const Settings& s, std::string* error) {
  if (!s.bin.empty()) return s.bin;
  std::string bin = ProfileGetString("HOST", "BIN", "");
  if (!bin.empty()) return bin;
  // The sample database of the installation or the build tree.
  const std::string sample = hostcomm::FindSampleFile("korvane.dbf");
  if (sample.empty()) {
    std::string tried;
    for (const auto& c : hostcomm::SampleFileCandidates("korvane.dbf")) {
      tried += "\n  ";
      tried += c;
    }
    *error = "no korvane.dbf: give --bin DIR; looked for" + tried;
    return std::nullopt;
  }
  return sample.substr(0, sample.find_last_of("/\\"));
}

void PrintInfo(const DriverInfo& info) {
  std::printf("Title              %s\n", Terminated(info.title, sizeof info.title).c_str());
  std::printf("Short name         %s\n", Terminated(info.shortName, sizeof info.shortName).c_str());
  std::printf("Channel block      %u bytes\n", info.channelBlockSize);
  std::printf("Unit record        %u bytes\n", info.unitRecordSize);
  std::printf("Retries            %u\n", info.retryCount);
  std::printf("Poll interval      %u ms\n", info.pollInterval);
  std::printf("Reply time-out     %u ms\n", info.replyTimeout);
  std::printf("Host polls         %u\n", static_cast<unsigned>(info.hostPolls));
  std::printf("Write keeps result %u\n", info.writeKeepsResult);
}

// Opens and starts a channel, and prints what it reports.
int PrintChannel(hostcomm::DriverLibrary& driver, const std::string& port, const std::string& bin) {
  hostcomm::Channel channel(driver, port);
  if (!channel.openError().empty())
    return Fail("OpenChannel on " + port + ": " + channel.openError());
  const int32_t opened = channel.openResult();
  if (opened != 0) {
    // Besides the driver's own codes, the result is the port library's
    // code of the port open (0x101: an unknown kind of port).
    const std::string why =
        opened == 9 ? "the unit-type database was not loaded: is it in " + bin + "?"
        : opened > 0x100 && opened <= 0x7FFF
            ? "port error: " + hostcomm::PortErrorText(static_cast<int16_t>(opened))
            : "see docs/result-codes.md";
    return Fail("OpenChannel on " + port + " failed with result " + std::to_string(opened) + " (" +
                why + ")");
  }
  const int32_t started = channel.Start();
  std::printf("Channel            %d on %s, InitChannel result %d\n", channel.slot(), port.c_str(),
              static_cast<int>(started));
  const StatisticsRecord stats = channel.Statistics();
  std::printf("Statistics\n");
  for (int i = 0; i < kStatisticCount; ++i) {
    std::printf("  %2d  %-28s %d\n", i, stats.names[i] != nullptr ? stats.names[i] : "(unused)",
                static_cast<int>(stats.counters[i]));
  }
  channel.Close();
  return 0;
}

// The program itself; main only keeps a failure of the library from ending
// it without a word.
int Run(int argc, char** argv) {
  Settings s;
  CLI::App app;
  toolcli::Configure(app, "korvane-info", "korvane-info [OPTIONS]", kDescription);
  AddOptions(app, s);
  if (auto exit =
          toolcli::Finish(toolcli::Parse(app, argc, argv), "korvane-info", std::cout, std::cerr)) {
    return *exit;
  }

  hostcomm::Reset(hostcomm::ClockKind::Virtual);
  hostcomm::SetLogSink(
      [](const std::string& line) { std::fprintf(stderr, "host: %s\n", line.c_str()); });
  std::string error;
  if (!s.profile.empty() && !hostcomm::LoadProfile(s.profile, &error)) return Fail(error);
  const std::optional<std::string> bin = FindBin(s, &error);
  if (!bin) return Fail(error);
  hostcomm::SetProfile("HOST", "BIN", *bin);

  std::string driverPath = s.driverPath.empty() ? hostcomm::DefaultDriverPath() : s.driverPath;
  auto driver = hostcomm::DriverLibrary::Load(driverPath, &error);
  if (!driver) return Fail(error);

  std::printf("Driver library     %s\n", driverPath.c_str());
  const DriverInfo* info = driver->Info();
  if (info == nullptr) return Fail("the driver handed out no information block (command 16)");
  PrintInfo(*info);
  return PrintChannel(*driver, s.port, *bin);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
