// What the cache's own files share: counter arithmetic, the unit lookup, the
// element list walk and the write chunks. Other subsystems use cache.h.
#pragma once

#include <cstdint>

#include "cache/cache.h"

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

bool ElementMatches(const CacheElement* element, const PointAddress& point);

// Where a point stands in the element list: its element, or where a new one
// for it goes (after last, or directly before anchor).
struct ListSpot {
  CacheElement* match;
  CacheElement* last;
  CacheElement* anchor;
  CacheElement* beforeAnchor;
};
ListSpot SurveyList(ChannelState* ch, const PointAddress& point);
void LinkElement(ChannelState* ch, CacheElement* element, const ListSpot& spot);
// Frees an element that is already out of the list, and its chunks.
void FreeElement(CacheElement* element);

// A chunk carrying the write of request; null when there is no memory.
WriteChunk* MakeChunk(DCB* request);
// A write entering an element that exists: appends the chunk and takes the
// older writes of the same sub-index off the element. Their requests leave
// the pending queue with result 0 at once; the chunks come back, linked, to
// be handed to AnswerSuperseded once the new write has joined the queue.
WriteChunk* AttachWrite(ChannelState* ch, CacheElement* element, WriteChunk* chunk);
// Frees the chunks that AttachWrite gave back and tells the hosts of their
// requests.
void AnswerSuperseded(WriteChunk* superseded);

// The request joins the pending queue and is counted outstanding.
void QueuePending(ChannelState* ch, DCB* request);
// CompleteQueued without the completion: the request leaves the pending queue
// with its result set; true when it was waiting. CompleteRequest follows.
bool LeaveQueue(ChannelState* ch, DCB* request, int32_t result);
