// The state of one open channel, laid into the block that the host allocates
// for it (DriverInfo::channelBlockSize bytes). All buffers are fixed parts of
// it: nothing a peer sends can make the driver allocate.
#pragma once

#include <cstdint>

#include "cache/cache_element.h"
#include "link/link_counters.h"
#include "link/packet_header.h"
#include "records.h"

constexpr int kChannelSlots = 128;
constexpr int kTxBufferSize = 256;
constexpr int kRxBufferSize = 4096;
constexpr int kReplyDataSize = 4096;
constexpr int kMaxScanList = 36;
constexpr int kForceOffLineSize = 128;
constexpr int kPendingQueueSize = 10;

struct ElementIndex;  // cache/element_index.h

struct ChannelState {
  // diagnostics
  uint8_t traceMode;
  DebugFunction debugHook;
  StatisticsRecord statistics;
  // configuration and host resources
  int16_t unitCount;
  int16_t portHandle;
  UnitRecord* unitTable;
  int16_t timeOutTimer;
  int16_t cacheTimer;
  int16_t requestTimer;
  uint8_t pendingQueue[kPendingQueueSize];
  uint16_t cacheLiveTime;
  // link
  int32_t lastError;
  uint16_t txLength;
  uint16_t rxCount;
  // Where the search for the end of the frame at rxBuffer[0] stopped, and
  // the 0x10 parity there (link/frame_extraction.cpp).
  uint16_t rxScanned;
  uint8_t rxScanOdd;
  int16_t replyLength;
  uint8_t ownNetwork;
  uint8_t ownNode;
  PacketHeader requestHeader;
  PacketHeader replyHeader;
  uint8_t txBuffer[kTxBufferSize];
  uint8_t rxBuffer[kRxBufferSize];
  uint8_t replyData[kReplyDataSize];
  // scheduler and cache
  CacheElement* scanCursor;
  CacheElement* cacheHead;
  ElementIndex* index;  // on the heap, or null (cache/element_index.h)
  CacheElement* cacheTail;
  uint32_t nextPlace;    // the last list place given (cache/index_internal.h)
  uint32_t queueLeaves;  // requests that left the pending queue, wrapping
  CacheElement* awaitingReply;
  WriteChunk* currentWrite;
  uint16_t replyMatched;
  uint8_t txSequence;
  uint8_t lastRxSeq;
  // settings
  int32_t sleepAtShutDown;
  int32_t refreshInterval;
  int32_t extraPort;
  int32_t localPort;
  // scan list of the outstanding request
  uint32_t requestTime;
  uint8_t scanNetwork;
  uint8_t scanNode;
  uint8_t scanCount;
  uint8_t scanSize[kMaxScanList];
  uint16_t scanOffset[kMaxScanList];
  CacheElement* scanList[kMaxScanList];
  uint16_t workPending;
  // settings
  int32_t idleSlowDown;
  uint32_t maxScanListElements;
  int32_t tagDebugMode;
  int32_t showAlarmEvents;
  uint16_t alarmFollowUp;
  int32_t rereadAllEventBlockParameters;
  uint16_t debugNewCaches;
  uint16_t scanListDeleteAtShutDown;
  uint16_t forceSingleRead;
  char forceOffLine[kForceOffLineSize];
  int32_t sendError;
  // Requests answered during the current entry into the driver, in the order
  // they were answered; handed to the host when the entry ends.
  uint8_t answerQueue[kPendingQueueSize];
  // Last, so that every field before it keeps its place in the block.
  LinkCounters linkCounters;
};

// The open channels, one slot per channel number, null for a closed one.
extern ChannelState* channelTable[kChannelSlots];

// The channel of an open slot, or null for a slot out of range or closed.
// Timer functions and the receive notification use it so that nothing touches
// a closed channel.
ChannelState* ChannelOf(int16_t slot);

constexpr int kChannelBlockSize = 9201;
static_assert(sizeof(ChannelState) <= kChannelBlockSize,
              "the channel state must fit the block the driver declares to the host");

// Counter access by number, so that each counter is named where it changes.
inline int32_t& Stat(ChannelState* ch, Statistic which) { return ch->statistics.counters[which]; }

// Counters wrap at 32 bits; signed overflow must not be left to the compiler.
inline void AddToStat(ChannelState* ch, Statistic which, int32_t delta) {
  int32_t& counter = Stat(ch, which);
  counter = static_cast<int32_t>(static_cast<uint32_t>(counter) + static_cast<uint32_t>(delta));
}

// The entry of the unit table named by unit, or null when unit lies outside
// the table (negative numbers included).
inline UnitRecord* UnitEntry(ChannelState* ch, int16_t unit) {
  if (ch->unitTable == nullptr || unit < 0 || unit >= ch->unitCount) return nullptr;
  return &ch->unitTable[unit];
}
inline const UnitRecord* UnitEntry(const ChannelState* ch, int16_t unit) {
  if (ch->unitTable == nullptr || unit < 0 || unit >= ch->unitCount) return nullptr;
  return &ch->unitTable[unit];
}
