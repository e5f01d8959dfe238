// OpenChannel (command 1): takes a free slot, lays the channel's state into
// the host's block, loads the unit-type database, opens the port, creates
// the channel's timers and reads its settings. The slot points at the block
// only once the open has succeeded.
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "cache/cache.h"
#include "channel/channel.h"
#include "channel/settings.h"
#include "diag/trace.h"
#include "params/unit_types.h"
#include "platform/completion.h"
#include "platform/host_services.h"
#include "platform/system.h"
#include "records/host/hostcomm.h"
#include "transaction/transaction.h"

namespace {

constexpr size_t kHeadOfOpenParameters = offsetof(OpenParameters, portName);

int FindFreeSlot() {
  for (int slot = 0; slot < kChannelSlots; ++slot) {
    if (channelTable[slot] == nullptr) return slot;
  }
  return -1;
}

// The port name, copied out of the host's record and bounded by the record
// and by the longest name the record can hold: the host's bytes need not be
// terminated.
void CopyPortName(const DCB* request, char (&name)[kPortNameMax + 1]) {
  std::memset(name, 0, sizeof name);
  if (!AreaHolds(request, kHeadOfOpenParameters + 1)) return;
  // An area of no stated size holds the whole record.
  size_t room =
      request->dataLength != 0 ? request->dataLength - kHeadOfOpenParameters : kPortNameMax;
  if (room > kPortNameMax) room = kPortNameMax;
  const char* text = reinterpret_cast<const char*>(request->data + kHeadOfOpenParameters);
  std::memcpy(name, text, strnlen(text, room));
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char ca = *a;
    char cb = *b;
    if (ca >= 'a' && ca <= 'z') ca = static_cast<char>(ca - 'a' + 'A');
    if (cb >= 'a' && cb <= 'z') cb = static_cast<char>(cb - 'a' + 'A');
    if (ca != cb) return false;
    if (ca == 0) return true;
  }
}

void PrepareState(ChannelState* ch, const OpenParameters& params) {
  std::memset(static_cast<void*>(ch), 0, driverInfo.channelBlockSize);
  ch->resources.unitTable = params.unitTable;
  ch->resources.unitCount = params.unitCount;
  for (int i = 0; i < kStatisticCount; ++i) {
    ch->statistics.names[i] = driverInfo.statisticNames[i];
  }
  // Everything else starts as the memset left it: no elements, no request
  // outstanding, nothing received. The scheduler surveys the cache first.
  ch->cache.workPending = 1;
}

// The cache timer frees elements that the outstanding request may point at:
// the transaction layer lets go of each.
void CacheTimerFunction(int16_t slot) { CacheTimer(slot, LetGoOfElement); }

int32_t CreateTimers(ChannelState* ch, int16_t slot) {
  ch->resources.timeOutTimer = TimerCreate(slot, TimeOut);
  ch->resources.cacheTimer = TimerCreate(slot, CacheTimerFunction);
  ch->resources.requestTimer = TimerCreate(slot, RequestTimer);
  if (ch->resources.timeOutTimer == -1 || ch->resources.cacheTimer == -1 ||
      ch->resources.requestTimer == -1) {
    return kResultNoTimer;
  }
  return kResultOk;
}

void ApplyTcpSettings(const ChannelState* ch) {
  char boardType[kPortParameterSize] = {};
  PortGetParameter(ch->resources.portHandle, "BOARDTYPE", boardType);
  boardType[kPortParameterSize - 1] = 0;
  if (!EqualsIgnoringCase(boardType, "TCPIP")) return;
  PortSetParameter(ch->resources.portHandle, "TCP_NODELAY", "1");
  char number[16];
  if (ch->settings.extraPort != 0) {
    std::snprintf(number, sizeof number, "%d", static_cast<int>(ch->settings.extraPort));
    PortSetParameter(ch->resources.portHandle, "EXTRA_PORT", number);
  }
  if (ch->settings.localPort != 0) {
    std::snprintf(number, sizeof number, "%d", static_cast<int>(ch->settings.localPort));
    PortSetParameter(ch->resources.portHandle, "LOCALPORT", number);
  }
}

// A database that does not load says why behind the code, so that whoever
// reads the message can mend the file without a trace log.
void ShowOpenError(int32_t result, const char* portName) {
  const char* reason = result == kResultNoDatabase ? UnitTypeLoadProblem() : "";
  char text[512];
  std::snprintf(text, sizeof text, "Error 0x%lx on opening '%s'%s%s",
                static_cast<unsigned long>(static_cast<uint32_t>(result)), portName,
                reason[0] != 0 ? ": " : "", reason);
  ShowMessage(text, "Error");
}

// Steps 3 to 9 of the open, on a free slot. Returns the request's result.
int32_t OpenOnSlot(DCB* request, int16_t slot, const char* portName) {
  if (!AreaHolds(request, kHeadOfOpenParameters)) return kResultUnsupported;
  OpenParameters params;
  std::memset(&params, 0, sizeof params);
  std::memcpy(&params, request->data, kHeadOfOpenParameters);
  if (params.channelBlock == nullptr) return kResultUnsupported;

  ChannelState* ch = static_cast<ChannelState*>(params.channelBlock);
  PrepareState(ch, params);
  request->channel = slot;

  uint16_t* portWord =
      reinterpret_cast<uint16_t*>(request->data + offsetof(OpenParameters, portWord));
  int32_t result = PortOpen(portName, &ch->resources.portHandle, portWord);

  if (LoadUnitTypeDatabase() == 0) result = kResultNoDatabase;
  const int32_t afterLoad = result;

  if (result == kResultOk) result = CreateTimers(ch, slot);
  if (afterLoad == kResultOk) ReadChannelSettings(ch);
  if (result != kResultOk) return result;

  channelTable[slot] = ch;
  ApplyTcpSettings(ch);

  if (driverInfo.hostPolls == 0 &&
      PortSetReceiver(ch->resources.portHandle, ReceiveNotification, slot, kPortReceiveMode) != 0) {
    channelTable[slot] = nullptr;
    return kResultReceiverRefused;
  }
  return kResultOk;
}

}  // namespace

void OpenChannel(DCB* request) {
  ReadTraceSetting();
  WriteTrace("-> OpenChannel");

  char portName[kPortNameMax + 1];
  CopyPortName(request, portName);

  const int slot = FindFreeSlot();
  if (slot < 0) {
    request->result = kResultNoSlot;
  } else {
    request->result = OpenOnSlot(request, static_cast<int16_t>(slot), portName);
  }
  if (request->result != kResultOk) ShowOpenError(request->result, portName);

  CompleteRequest(request);
  WriteTrace("<- OpenChannel");
}
