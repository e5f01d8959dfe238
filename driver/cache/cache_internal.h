// What the cache's own files share: the element list walk and the write chunks. Other subsystems
// use cache.h.
#pragma once

#include <cstdint>

#include "cache/cache.h"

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

// A chunk carrying the write of request; null when there is no memory. A
// chunk of no bytes carries a write that could not supply its value.
WriteChunk* MakeChunk(DCB* request);
// A write entering an element that exists: appends the chunk and takes the
// older writes of the same sub-index off the element. Their requests are
// answered with result 0 (AnswerQueued).
void AttachWrite(ChannelState* ch, CacheElement* element, WriteChunk* chunk);

// The request joins the pending queue, waiting on point, and is counted
// outstanding.
void QueuePending(ChannelState* ch, DCB* request, const PointAddress& point);
