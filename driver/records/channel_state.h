// The state of one open channel, laid into the block that the host allocates
// for it (DriverInfo::channelBlockSize bytes). All buffers are fixed parts of
// it: nothing a peer sends can make the driver allocate.
#pragma once

#include <cstdint>

#include "records/cache_element.h"
#include "records/host/host_records.h"
#include "records/link_counters.h"
#include "records/packet_header.h"

constexpr int kChannelSlots = 128;
constexpr int kTxBufferSize = 256;
constexpr int kRxBufferSize = 4096;
constexpr int kReplyDataSize = 4096;
constexpr int kMaxScanList = 36;
constexpr int kForceOffLineSize = 128;
constexpr int kPendingQueueSize = 10;

struct ElementIndex;  // cache/element_index.h

// Each sub-record below is filled and changed by the folder named in its
// comment (docs/architecture.md, "Who owns which fields of ChannelState"). Inside
// each, fields go by alignment, largest first, so that the whole state fits
// the block with no padding but the little at the end of each record.

// Diagnostics: the debug function and trace mode set by the host's debug
// command (entry/entry_commands.cpp), and the last link or request error for
// the debug output (diag/).
struct ChannelDiag {
  DebugFunction debugHook;
  // Written by link/, the pending queue, the cache timer and the transaction.
  int32_t lastError;
  uint8_t traceMode;
};

// Host resources taken at open: the unit table, the port and the three timers
// (channel/).
struct ChannelResources {
  UnitRecord* unitTable;
  int16_t unitCount;
  int16_t portHandle;
  int16_t timeOutTimer;
  int16_t cacheTimer;
  int16_t requestTimer;
};

// The configuration read at open (channel/settings.cpp). The flags are one
// byte each: the block has no byte to spare (see kChannelBlockSize).
struct ChannelSettings {
  int32_t sleepAtShutDown;
  int32_t refreshInterval;
  int32_t extraPort;
  int32_t localPort;
  int32_t idleSlowDown;
  uint32_t maxScanListElements;
  int32_t tagDebugMode;
  int32_t showAlarmEvents;
  int32_t rereadAllEventBlockParameters;
  uint16_t cacheLiveTime;
  // The scheduler's base interval in ms (PollInterval; the information
  // block's pollInterval unless the configuration sets it).
  uint16_t pollInterval;
  uint8_t debugNewCaches;
  uint8_t scanListDeleteAtShutDown;
  uint8_t forceSingleRead;
  // 1: a reply that makes an element valid answers the reads waiting on it
  // in the same receive entry (AnswerOnReply).
  uint8_t answerOnReply;
  uint8_t ownNetwork;
  uint8_t ownNode;
  char forceOffLine[kForceOffLineSize];
};

// The frames going out and coming in (link/).
struct ChannelLink {
  int32_t sendError;
  uint16_t txLength;
  uint16_t rxCount;
  // Where the search for the end of the frame at rxBuffer[0] stopped, and
  // the 0x10 parity there (link/frame_extraction.cpp).
  uint16_t rxScanned;
  uint8_t rxScanOdd;
  uint8_t txSequence;
  uint8_t txBuffer[kTxBufferSize];
  uint8_t rxBuffer[kRxBufferSize];
  LinkCounters linkCounters;
};

// The outstanding request, its scan list and the reply gathered for it
// (transaction/).
struct ChannelTransaction {
  uint32_t requestTime;
  CacheElement* awaitingReply;
  WriteChunk* currentWrite;
  CacheElement* scanList[kMaxScanList];
  uint16_t scanOffset[kMaxScanList];
  int16_t replyLength;
  uint16_t replyMatched;
  uint16_t alarmFollowUp;
  uint8_t scanNetwork;
  uint8_t scanNode;
  uint8_t scanCount;
  uint8_t lastRxSeq;
  uint8_t scanSize[kMaxScanList];
  PacketHeader requestHeader;
  PacketHeader replyHeader;
  uint8_t replyData[kReplyDataSize];
};

// The scan-list slots that the outstanding request uses: scanCount, never
// more than the list holds.
inline int ScanSlotsInUse(const ChannelTransaction& t) {
  return t.scanCount <= kMaxScanList ? t.scanCount : kMaxScanList;
}

// The element list, its index and the request queues (cache/).
struct ChannelCache {
  CacheElement* cacheHead;
  CacheElement* cacheTail;
  ElementIndex* index;  // on the heap, or null (cache/element_index.h)
  CacheElement* scanCursor;
  // The element the scheduler last chose for wanting a request (the last of
  // a scan list), or null: its next search for one starts after it. When the
  // cache timer frees it, the element before it takes its place.
  CacheElement* lastWanted;
  uint32_t nextPlace;  // the last list place given (cache/index_internal.h)
  uint16_t workPending;
  uint8_t pendingQueue[kPendingQueueSize];
  // Requests answered during the current entry into the driver, in the order
  // they were answered; handed to the host when the entry ends.
  uint8_t answerQueue[kPendingQueueSize];
};

struct ChannelState {
  ChannelDiag diag;
  // Counted through Stat and AddToStat, in the file where the counted event
  // happens (diag/statistics.cpp hands it to the host).
  StatisticsRecord statistics;
  ChannelResources resources;
  ChannelSettings settings;
  ChannelLink link;
  ChannelTransaction transaction;
  ChannelCache cache;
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
  if (ch->resources.unitTable == nullptr || unit < 0 || unit >= ch->resources.unitCount)
    return nullptr;
  return &ch->resources.unitTable[unit];
}
inline const UnitRecord* UnitEntry(const ChannelState* ch, int16_t unit) {
  if (ch->resources.unitTable == nullptr || unit < 0 || unit >= ch->resources.unitCount)
    return nullptr;
  return &ch->resources.unitTable[unit];
}
