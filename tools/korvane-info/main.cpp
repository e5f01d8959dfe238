// korvane-info: loads the driver the way the host does, opens and starts a
// channel on an in-process loop port, and prints the driver information
// block and the statistics names the channel reports.
#include <cstdio>
#include <cstring>
#include <string>

#include "hostcomm/host.h"
#include "platform/hostcomm.h"

namespace {

const char kUsage[] =
    "usage: korvane-info [--driver PATH] [--bin DIR] [--profile FILE] [--port NAME]\n"
    "\n"
    "Loads the Korvane driver, opens a channel and prints the driver's information\n"
    "block and the names of its twenty statistics counters.\n"
    "\n"
    "  --driver PATH   the driver library (default: libkorvane.so of this build,\n"
    "                  beside the program or in ../driver or ../../driver)\n"
    "  --bin DIR       the host's program directory, where korvane.dbf lies\n"
    "                  (default: [HOST] BIN of the profile, else the build's\n"
    "                  sample database directory)\n"
    "  --profile FILE  the host's configuration file ([KORVANE] and [HOST] sections)\n"
    "  --port NAME     the port of the channel (default: loop:korvane-info)\n"
    "  --help          this text\n";

std::string Terminated(const char* text, size_t size) {
  return std::string(text, strnlen(text, size));
}

int Fail(const std::string& text) {
  std::fprintf(stderr, "korvane-info: %s\n", text.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string driverPath, bin, profile, port = "loop:korvane-info";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](std::string* out) {
      if (i + 1 >= argc) return false;
      *out = argv[++i];
      return true;
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    const bool ok = (arg == "--driver" && value(&driverPath)) || (arg == "--bin" && value(&bin)) ||
                    (arg == "--profile" && value(&profile)) || (arg == "--port" && value(&port));
    if (!ok) {
      std::fprintf(stderr, "korvane-info: bad argument '%s'\n\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }

  hostcomm::Reset(hostcomm::ClockKind::Virtual);
  hostcomm::SetLogSink(
      [](const std::string& line) { std::fprintf(stderr, "host: %s\n", line.c_str()); });
  std::string error;
  if (!profile.empty() && !hostcomm::LoadProfile(profile, &error)) return Fail(error);
  if (bin.empty()) {
    bin = ProfileGetString("HOST", "BIN", KORVANE_SAMPLE_DIR);
  }
  hostcomm::SetProfile("HOST", "BIN", bin);

  if (driverPath.empty()) driverPath = hostcomm::DefaultDriverPath();
  auto driver = hostcomm::DriverLibrary::Load(driverPath, &error);
  if (!driver) return Fail(error);

  std::printf("Driver library     %s\n", driverPath.c_str());
  const DriverInfo* info = driver->Info();
  if (info == nullptr) return Fail("the driver handed out no information block (command 16)");
  std::printf("Title              %s\n", Terminated(info->title, sizeof info->title).c_str());
  std::printf("Short name         %s\n",
              Terminated(info->shortName, sizeof info->shortName).c_str());
  std::printf("Channel block      %u bytes\n", info->channelBlockSize);
  std::printf("Unit record        %u bytes\n", info->unitRecordSize);
  std::printf("Retries            %u\n", info->retryCount);
  std::printf("Poll interval      %u ms\n", info->pollInterval);
  std::printf("Reply time-out     %u ms\n", info->replyTimeout);
  std::printf("Host polls         %u\n", static_cast<unsigned>(info->hostPolls));
  std::printf("Write keeps result %u\n", info->writeKeepsResult);

  hostcomm::Channel channel(*driver, port);
  if (channel.openResult() != 0) {
    return Fail("OpenChannel on " + port + " failed with result " +
                std::to_string(channel.openResult()) + " (unit-type database in " + bin + "?)");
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
