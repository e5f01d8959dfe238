// The channel's element list: matching, placement, lookup and release.
#include <cstdlib>
#include <cstring>

#include "cache/cache_internal.h"

bool ElementMatches(const CacheElement* element, const PointAddress& point) {
  return element->point.network == point.network && element->point.node == point.node &&
         element->point.group == point.group && element->point.index == point.index &&
         (element->point.subIndex == point.subIndex || (element->point.flags & kWholeBlock) != 0);
}

CacheElement* FindElement(ChannelState* ch, const PointAddress& point) {
  for (CacheElement* e = ch->cacheHead; e != nullptr; e = e->next) {
    if (ElementMatches(e, point)) return e;
  }
  return nullptr;
}

// Scan-list elements of one node are kept together, newest first, so that the
// scheduler can batch a run of them without sorting: the anchor is the first
// scan-list element of the point's node.
ListSpot SurveyList(ChannelState* ch, const PointAddress& point) {
  ListSpot spot = {};
  const bool scanList = (point.flags & kScanListRead) != 0;
  CacheElement* previous = nullptr;
  for (CacheElement* e = ch->cacheHead; e != nullptr; previous = e, e = e->next) {
    if (ElementMatches(e, point)) {
      spot.match = e;
      return spot;
    }
    if (scanList && spot.anchor == nullptr && (e->point.flags & kScanListRead) != 0 &&
        e->point.network == point.network && e->point.node == point.node) {
      spot.anchor = e;
      spot.beforeAnchor = previous;
    }
    spot.last = e;
  }
  return spot;
}

void LinkElement(ChannelState* ch, CacheElement* element, const ListSpot& spot) {
  if (spot.anchor != nullptr) {
    element->next = spot.anchor;
    if (spot.beforeAnchor != nullptr) {
      spot.beforeAnchor->next = element;
    } else {
      ch->cacheHead = element;
    }
    return;
  }
  element->next = nullptr;
  if (spot.last != nullptr) {
    spot.last->next = element;
  } else {
    ch->cacheHead = element;
  }
}

void FreeElement(CacheElement* element) {
  WriteChunk* chunk = element->writes;
  while (chunk != nullptr) {
    WriteChunk* next = chunk->next;
    free(chunk);
    chunk = next;
  }
  free(element);
}

void FreeCache(ChannelState* ch) {
  CacheElement* e = ch->cacheHead;
  while (e != nullptr) {
    CacheElement* next = e->next;
    FreeElement(e);
    e = next;
  }
  ch->cacheHead = nullptr;
  ch->scanCursor = nullptr;
  ch->awaitingReply = nullptr;
  ch->currentWrite = nullptr;
  ch->scanCount = 0;
  memset(ch->scanList, 0, sizeof ch->scanList);
}

// A request that has been answered, withdrawn or given back may be reused or
// freed by the host at once: nothing in the cache may point at it afterwards.
void ForgetRequest(ChannelState* ch, DCB* request) {
  if (request == nullptr) return;
  for (CacheElement* e = ch->cacheHead; e != nullptr; e = e->next) {
    if (e->waitingDcb == request) e->waitingDcb = nullptr;
    for (WriteChunk* c = e->writes; c != nullptr; c = c->next) {
      if (c->dcb == request) c->dcb = nullptr;
    }
  }
}
