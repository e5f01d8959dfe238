// Reading and deriving the [KORVANE] settings. Numbers come as 32-bit signed
// integers from the host's configuration file, which the driver does not
// trust: every derived value is kept within the range its user expects.
#include "channel/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/trace.h"
#include "records/host/hostcomm.h"

const char kSettingsSection[] = "KORVANE";

namespace {

constexpr int32_t kMinCacheLiveTime = 10;  // seconds
constexpr uint8_t kDefaultNetwork = 0;
constexpr uint8_t kDefaultNode = 10;
constexpr int32_t kLongestPollInterval = 65535;  // ms, as wide as the information block's

int32_t ReadInt(const char* name, int32_t def) {
  return ProfileGetInt(kSettingsSection, name, def);
}

uint8_t Flag(int32_t value) { return value != 0 ? 1 : 0; }

// One number as "%u" reads it: leading blanks, an optional sign, decimal
// digits. strtoul has the same grammar and a defined answer on overflow.
bool ReadUnsigned(const char* text, const char** end, unsigned long* value) {
  char* stop = nullptr;
  *value = std::strtoul(text, &stop, 10);
  if (stop == text) return false;
  *end = stop;
  return true;
}

// PollInterval: milliseconds 0..65535. A value outside is not cut to the
// nearer end (a negative interval is no near miss of 0): the channel keeps
// the information block's interval, and the trace log says why.
int32_t ReadPollInterval() {
  const int32_t fallback = driverInfo.pollInterval;
  const int32_t value = ReadInt("PollInterval", fallback);
  if (value >= 0 && value <= kLongestPollInterval) return value;
  char text[96];
  std::snprintf(text, sizeof text, "PollInterval %ld is not 0..%ld ms: %ld ms used",
                static_cast<long>(value), static_cast<long>(kLongestPollInterval),
                static_cast<long>(fallback));
  WriteTrace(text);
  return fallback;
}

}  // namespace

void ReadTraceSetting() { traceToLog = Flag(ReadInt("TraceToLogFile", 0)); }

bool ParseBusAddress(const char* text, uint8_t* network, uint8_t* node) {
  *network = kDefaultNetwork;
  *node = kDefaultNode;
  if (text == nullptr) return false;
  unsigned long first = 0;
  unsigned long second = 0;
  const char* p = text;
  if (!ReadUnsigned(p, &p, &first)) return false;
  if (*p != ':') return false;
  ++p;
  if (!ReadUnsigned(p, &p, &second)) return false;
  *network = static_cast<uint8_t>(first & 0xFF);
  *node = static_cast<uint8_t>(second & 0xFF);
  return true;
}

void ReadChannelSettings(ChannelState* ch) {
  ch->settings.cacheLiveTime = static_cast<uint16_t>(ReadInt("CacheLiveTime", 30000) / 1000);
  ch->settings.sleepAtShutDown = ReadInt("SleepAtShutDown", 1500);
  ch->settings.refreshInterval = ReadInt("RefreshInterval", 3600);
  ch->settings.idleSlowDown = ReadInt("IdleSlowDown", 6);
  ch->settings.maxScanListElements =
      static_cast<uint32_t>(ReadInt("MaxScanListElements", kMaxScanList));
  if (ch->settings.maxScanListElements > static_cast<uint32_t>(kMaxScanList)) {
    ch->settings.maxScanListElements = kMaxScanList;
  }

  // The text is the host's until its next profile call: copied at once.
  const char* offLine = ProfileGetString(kSettingsSection, "ForceOffLine", "");
  std::memset(ch->settings.forceOffLine, 0, sizeof ch->settings.forceOffLine);
  if (offLine != nullptr) {
    std::memcpy(ch->settings.forceOffLine, offLine,
                strnlen(offLine, sizeof ch->settings.forceOffLine - 1));
  }

  ch->settings.scanListDeleteAtShutDown = Flag(ReadInt("ScanListDeleteAtShutDown", 0));
  ch->settings.tagDebugMode = ReadInt("TagDebugMode", 0);
  ch->settings.forceSingleRead = Flag(ReadInt("ForceSingleRead", 0));
  ch->settings.showAlarmEvents = ReadInt("ShowAlarmEvents", 0);
  ch->settings.debugNewCaches = Flag(ReadInt("DebugNewCaches", 0));
  ch->settings.rereadAllEventBlockParameters = ReadInt("RereadAllEventBlockParameters", 0);
  ch->settings.extraPort = ReadInt("ExtraPort", 0);
  ch->settings.localPort = ReadInt("LocalPort", 0);
  ch->settings.pollInterval = static_cast<uint16_t>(ReadPollInterval());
  ch->settings.answerOnReply = Flag(ReadInt("AnswerOnReply", 0));

  if (ch->settings.tagDebugMode != 0 || ch->settings.forceSingleRead != 0)
    ch->settings.maxScanListElements = 1;

  ParseBusAddress(ProfileGetString(kSettingsSection, "DHCaddress", "0:10"),
                  &ch->settings.ownNetwork, &ch->settings.ownNode);

  if (ch->settings.cacheLiveTime < kMinCacheLiveTime)
    ch->settings.cacheLiveTime = kMinCacheLiveTime;
}
