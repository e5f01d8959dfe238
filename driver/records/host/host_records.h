// Records that the driver shares with its host. Every one is packed and
// little-endian; the compiler proves each offset on every build, because a
// single byte out of place corrupts requests the host hands us.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 4, "the driver is 32-bit code: host records hold 4-byte pointers");

struct DCB;
typedef void (*CompletionFunction)(DCB* request);
typedef void (*TimerFunction)(int16_t channel);
typedef void (*ReceiveFunction)(int16_t channel);
typedef void (*DebugFunction)(const char* text, const void* data, uint16_t length);
// The host service callback handed over with command 0. 16-bit arguments
// travel promoted to int.
typedef int32_t (*HostService)(int32_t code, ...);

#pragma pack(push, 1)

// The request block. The host owns it; the driver touches only the named
// fields and never the 12 leading bytes, where the host's queue keeps its links.
struct DCB {
  uint8_t hostLinks[12];
  uint8_t busy;
  int8_t commandCode;
  int16_t channel;
  uint8_t unused16[4];
  uint16_t dataLength;
  uint8_t* data;
  int16_t unit;
  uint8_t valueType;
  int16_t bitCount;
  uint8_t unused31;
  uint8_t subIndex;
  uint8_t index;
  uint8_t pointFlags;
  uint8_t unused35;
  uint8_t group;
  uint8_t unused37[4];
  int16_t hostResult;
  int16_t auxResult;
  int32_t result;
  uint32_t elapsed;
  uint8_t unused53[4];
  CompletionFunction onComplete;
};
static_assert(offsetof(DCB, hostLinks) == 0);
static_assert(offsetof(DCB, busy) == 12);
static_assert(offsetof(DCB, commandCode) == 13);
static_assert(offsetof(DCB, channel) == 14);
static_assert(offsetof(DCB, dataLength) == 20);
static_assert(offsetof(DCB, data) == 22);
static_assert(offsetof(DCB, unit) == 26);
static_assert(offsetof(DCB, valueType) == 28);
static_assert(offsetof(DCB, bitCount) == 29);
static_assert(offsetof(DCB, subIndex) == 32);
static_assert(offsetof(DCB, index) == 33);
static_assert(offsetof(DCB, pointFlags) == 34);
static_assert(offsetof(DCB, group) == 36);
static_assert(offsetof(DCB, hostResult) == 41);
static_assert(offsetof(DCB, auxResult) == 43);
static_assert(offsetof(DCB, result) == 45);
static_assert(offsetof(DCB, elapsed) == 49);
static_assert(offsetof(DCB, onComplete) == 57);
static_assert(sizeof(DCB) == 61);

// Statistics of one channel, copied to the host as one block by command 14.
struct StatisticsRecord {
  uint8_t head[16];
  int32_t counters[20];
  const char* names[20];
};
static_assert(offsetof(StatisticsRecord, head) == 0);
static_assert(offsetof(StatisticsRecord, counters) == 16);
static_assert(offsetof(StatisticsRecord, names) == 96);
static_assert(sizeof(StatisticsRecord) == 176);

// The constant driver information block handed out by command 16.
struct DriverInfo {
  uint16_t word0;  // 2, read by the host only
  uint16_t channelBlockSize;
  uint16_t word4;  // 0, read by the host only
  uint16_t unitRecordSize;
  uint32_t word8;   // 0, read by the host only
  uint16_t word12;  // 75, read by the host only
  uint16_t word14;  // 16, read by the host only
  uint16_t writeKeepsResult;
  uint16_t retryCount;
  uint16_t pollInterval;
  uint16_t replyTimeout;
  uint32_t hostPolls;
  uint32_t word28;  // 30000, read by the host only
  char title[64];
  char shortName[32];
  uint32_t reserved128;
  const char* statisticNames[20];
};
static_assert(offsetof(DriverInfo, word0) == 0);
static_assert(offsetof(DriverInfo, channelBlockSize) == 2);
static_assert(offsetof(DriverInfo, word4) == 4);
static_assert(offsetof(DriverInfo, unitRecordSize) == 6);
static_assert(offsetof(DriverInfo, word8) == 8);
static_assert(offsetof(DriverInfo, word12) == 12);
static_assert(offsetof(DriverInfo, word14) == 14);
static_assert(offsetof(DriverInfo, writeKeepsResult) == 16);
static_assert(offsetof(DriverInfo, retryCount) == 18);
static_assert(offsetof(DriverInfo, pollInterval) == 20);
static_assert(offsetof(DriverInfo, replyTimeout) == 22);
static_assert(offsetof(DriverInfo, hostPolls) == 24);
static_assert(offsetof(DriverInfo, word28) == 28);
static_assert(offsetof(DriverInfo, title) == 32);
static_assert(offsetof(DriverInfo, shortName) == 96);
static_assert(offsetof(DriverInfo, reserved128) == 128);
static_assert(offsetof(DriverInfo, statisticNames) == 132);
static_assert(sizeof(DriverInfo) == 212);
// The driver's own block (entry/driver_info.cpp). Its timing words and sizes
// steer every subsystem: a constant, read everywhere, written nowhere.
extern const DriverInfo driverInfo;

// One entry of the host's unit table.
struct UnitRecord {
  uint32_t flags;  // bit 0: in use
  uint8_t network;
  uint8_t node;
  uint8_t responding;
  int16_t unitType;  // 1: the address carries the g mark
  uint16_t word9;
};
static_assert(offsetof(UnitRecord, flags) == 0);
static_assert(offsetof(UnitRecord, network) == 4);
static_assert(offsetof(UnitRecord, node) == 5);
static_assert(offsetof(UnitRecord, responding) == 6);
static_assert(offsetof(UnitRecord, unitType) == 7);
static_assert(offsetof(UnitRecord, word9) == 9);
static_assert(sizeof(UnitRecord) == 11);
constexpr uint32_t kUnitInUse = 1;

// The data area of OpenChannel. The port name runs to its terminator; the
// driver never reads past it nor past kPortNameMax bytes.
constexpr size_t kPortNameMax = 116;
struct OpenParameters {
  int16_t unitCount;
  void* channelBlock;
  UnitRecord* unitTable;
  uint16_t portWord;
  char portName[kPortNameMax];
};
static_assert(offsetof(OpenParameters, unitCount) == 0);
static_assert(offsetof(OpenParameters, channelBlock) == 2);
static_assert(offsetof(OpenParameters, unitTable) == 6);
static_assert(offsetof(OpenParameters, portWord) == 10);
static_assert(offsetof(OpenParameters, portName) == 12);
static_assert(sizeof(OpenParameters) == 128);

// The data area of InitUnit: a pointer to the unit's address text at offset 14.
struct UnitParameters {
  uint8_t hostBytes[14];
  const char* addressText;
};
static_assert(offsetof(UnitParameters, addressText) == 14);
static_assert(sizeof(UnitParameters) == 18);

#pragma pack(pop)

// Command codes of the request block.
enum Command : int8_t {
  kCmdHandOver = 0,
  kCmdOpenChannel = 1,
  kCmdInitChannel = 2,
  kCmdInitUnit = 3,
  kCmdRead = 4,
  kCmdWrite = 5,
  kCmdUnsupported6 = 6,
  kCmdCancel = 7,
  kCmdCpu = 8,
  kCmdPointSize = 9,
  kCmdStopUnit = 10,
  kCmdFlush = 11,
  kCmdCloseChannel = 12,
  kCmdPointText = 13,
  kCmdStatistics = 14,
  kCmdDebugOutput = 15,
  kCmdDriverInfo = 16,
  kCmdStatusUnit = 17,
  kCmdBoardMessage = 18,
  kCmdNothing = 19,
  kCmdRead20 = 20,
  kCmdWrite21 = 21,
  kCmdReleasePortLibrary = 22,
};

// Value types of the request block (DCB::valueType): how a value travels
// between the host and the driver. Other codes have no conversion.
enum ValueType : uint8_t {
  kValueTypeOnOff = 0,  // two bytes, read as a 16-bit value
  kValueTypeWord = 1,   // a 16-bit number
  kValueTypeLong = 2,   // a 32-bit number
  kValueTypeText = 7,
};

// Unit requests (commands 3 and 17) ask after a unit's own block, not a point.
inline bool IsUnitRequest(const DCB* request) {
  return request->commandCode == kCmdInitUnit || request->commandCode == kCmdStatusUnit;
}

// Whether a request's data area holds size bytes for a command that reads a
// record from it or answers into it. A dataLength of 0 means the host did not
// state the area's size: the area is taken at the host's word to hold what the
// command needs. A stated size must hold it. (A write counts its value's bytes
// itself: for it a stated 0 is an empty area.)
inline bool AreaHolds(const DCB* request, size_t size) {
  return request->data != nullptr && (request->dataLength == 0 || request->dataLength >= size);
}

// Driver result codes (DCB::result) and host codes (DCB::hostResult).
enum Result : int32_t {
  kResultOk = 0,
  kResultBufferFull = 5,
  kResultNoDatabase = 9,
  kResultUnsupported = 15,
  kResultNoTimer = 16,
  kResultNoSlot = 17,
  kResultBadChannel = 18,
  kResultNotWaiting = 19,
  kResultShortWrite = 20,
  kResultNoReply = 21,
  kResultBadUnit = 22,
  kResultUnitOffLine = 23,
  kResultUnitTableFull = 26,
  kResultRequestFailed = 30,
  kResultNotReceived = 32,
  kResultReceiverRefused = 34,
  kResultCannotBuildWrite = 36,
  kResultNoMemory = 257,
};
constexpr int16_t kHostOk = 0;
constexpr int16_t kHostError = 8200;
constexpr int16_t kHostReleased = 8194;
constexpr int16_t kHostBoardMessage = 1;

// Statistics counters, in record order.
enum Statistic {
  kStatDcbRequests = 0,
  kStatInbufferMax = 1,
  kStatUnrequestedPackets = 2,
  kStatPacketsReceived = 3,
  kStatCacheHits = 4,
  kStatCacheHitRate = 5,
  kStatSentPackets = 6,
  kStatResentPackets = 7,
  kStatCacheAllocs = 8,
  kStatCacheElements = 9,
  kStatTrashedElements = 10,
  kStatOutstandingDcbs = 11,
  kStatMaxOutstandingDcbs = 12,
  kStatPhysReadTime = 13,
  kStatScanListReads = 14,
  kStatAlarmEvents = 15,
  kStatisticCount = 20,
};

// Host service codes of the callback.
enum HostServiceCode : int32_t {
  kSvcTimerCreate = 0,
  kSvcTimerStart = 1,
  kSvcTimerStop = 2,
  kSvcTimeNow = 4,
  kSvcTimeElapsed = 5,
  kSvcDbOpen = 7,
  kSvcDbClose = 8,
  kSvcDbRecordCount = 10,
  kSvcDbFirst = 11,
  kSvcDbNext = 12,
  kSvcDbGetField = 13,
};
