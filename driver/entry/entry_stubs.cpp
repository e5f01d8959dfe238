// Placeholders until the driver entry, channels and diagnostics land.
#include <cstring>

#include "channel/channel.h"
#include "diag/statistics.h"
#include "diag/trace.h"
#include "entry/driver_entry.h"
#include "entry/host_services.h"
#include "platform/export.h"

ChannelState* channelTable[kChannelSlots];
const DriverInfo driverInfo = {};
uint16_t traceToLog;
const char* const statisticNames[kStatisticCount] = {};

extern "C" KORVANE_EXPORT void Driver(DCB* request) { request->busy = 0; }
ChannelState* ChannelOf(int16_t) { return nullptr; }
void CompleteRequest(DCB* request) { request->busy = 0; }
bool LibraryAttach() { return true; }
void LibraryDetach() {}

void SetHostService(HostService) {}
bool HostServicePresent() { return false; }
int16_t TimerCreate(int16_t, TimerFunction) { return -1; }
void TimerStart(int16_t, int32_t) {}
void TimerStop(int16_t) {}
int32_t TimeNow() { return 0; }
int32_t TimeElapsed(int32_t) { return 0; }
int16_t DbOpen(int16_t*, const char*) { return -1; }
void DbClose(int16_t) {}
void DbRecordCount(int16_t, int32_t* count) { *count = 0; }
int16_t DbFirst(int16_t) { return -1; }
int16_t DbNext(int16_t) { return -1; }
int16_t DbGetField(int16_t, const char*, const char**) { return -1; }

void OpenChannel(DCB* request) { CompleteRequest(request); }
void InitChannel(DCB* request) { CompleteRequest(request); }
void CloseChannel(DCB* request) { CompleteRequest(request); }

void WriteTrace(const char*) {}
void SendDebugText(ChannelState*, const char*, const void*, uint16_t) {}
void ReportWriteRequest(ChannelState*) {}
void ReportPacket(ChannelState*, bool, const uint8_t*, uint16_t) {}
void CopyStatistics(DCB* request, ChannelState*) { CompleteRequest(request); }
