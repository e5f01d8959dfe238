// The channel's element list: matching, placement, lookup and release.
#include <cstdlib>

#include "cache/index_internal.h"

// The sub-index first: most elements of a block's chain are of that block and
// differ in the sub-index only.
bool ElementMatches(const CacheElement* element, const PointAddress& point) {
  return (element->point.subIndex == point.subIndex || (element->point.flags & kWholeBlock) != 0) &&
         element->point.network == point.network && element->point.node == point.node &&
         element->point.group == point.group && element->point.index == point.index;
}

// Every element that can match lies in the chain of the point's block, and
// the chain keeps list order: its first match is the list's.
CacheElement* FindElement(ChannelState* ch, const PointAddress& point) {
  for (CacheElement* e = BlockChain(ch, point.network, point.node, point.group, point.index);
       e != nullptr; e = NextInChain(ch, e)) {
    if (ElementMatches(e, point)) return e;
  }
  return nullptr;
}

namespace {

bool InBlock(const CacheElement* e, uint8_t network, uint8_t node, uint8_t group, uint8_t index) {
  return e->point.network == network && e->point.node == node && e->point.group == group &&
         e->point.index == index;
}

}  // namespace

CacheElement* FindReplyElement(ChannelState* ch, uint8_t network, uint8_t node, uint8_t group,
                               uint8_t index, uint8_t subIndex, bool* cached) {
  *cached = false;
  for (CacheElement* e = BlockChain(ch, network, node, group, index); e != nullptr;
       e = NextInChain(ch, e)) {
    if (!InBlock(e, network, node, group, index)) continue;
    *cached = true;
    if (e->point.subIndex == subIndex || e->point.subIndex == 0xFF) return e;
  }
  return nullptr;
}

void MarkForReread(ChannelState* ch, uint8_t network, uint8_t node, uint8_t group, uint8_t index,
                   uint8_t subIndex, bool wholeBlock) {
  for (CacheElement* e = BlockChain(ch, network, node, group, index); e != nullptr;
       e = NextInChain(ch, e)) {
    if (!InBlock(e, network, node, group, index)) continue;
    if (wholeBlock) {
      e->status |= kRequestWanted;
    } else if (e->point.subIndex == subIndex) {
      e->status |= kRequestWanted;
      return;
    }
  }
}

// Scan-list elements of one node are kept together, newest first, so that the
// scheduler can batch a run of them without sorting: the anchor is the first
// scan-list element of the point's node. The index knows it, unless it ran
// out of memory; then the list is searched.
ListSpot SurveyList(ChannelState* ch, const PointAddress& point) {
  ListSpot spot = {};
  spot.match = FindElement(ch, point);
  if (spot.match != nullptr) return spot;
  spot.last = ch->cache.cacheTail;
  if ((point.flags & kScanListRead) == 0) return spot;
  if (FindRunFront(ch, point.network, point.node, &spot.anchor, &spot.beforeAnchor)) return spot;
  CacheElement* previous = nullptr;
  for (CacheElement* e = ch->cache.cacheHead; e != nullptr; previous = e, e = e->next) {
    if ((e->point.flags & kScanListRead) != 0 && e->point.network == point.network &&
        e->point.node == point.node) {
      spot.anchor = e;
      spot.beforeAnchor = previous;
      break;
    }
  }
  return spot;
}

void LinkElement(ChannelState* ch, CacheElement* element, const ListSpot& spot) {
  if (spot.anchor != nullptr) {
    element->next = spot.anchor;
    if (spot.beforeAnchor != nullptr) {
      spot.beforeAnchor->next = element;
    } else {
      ch->cache.cacheHead = element;
    }
  } else {
    element->next = nullptr;
    if (spot.last != nullptr) {
      spot.last->next = element;
    } else {
      ch->cache.cacheHead = element;
    }
  }
  IndexElement(ch, element, spot);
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
  CacheElement* e = ch->cache.cacheHead;
  while (e != nullptr) {
    CacheElement* next = e->next;
    FreeElement(e);
    e = next;
  }
  ch->cache.cacheHead = nullptr;
  ClearIndex(ch);
  ch->cache.scanCursor = nullptr;
  ch->cache.lastWanted = nullptr;
}

// A request that has been answered, withdrawn or given back may be reused or
// freed by the host at once: nothing in the cache may point at it afterwards.
void ForgetRequest(ChannelState* ch, DCB* request) {
  if (request == nullptr) return;
  if (ForgetInIndex(ch, request)) return;
  for (CacheElement* e = ch->cache.cacheHead; e != nullptr; e = e->next) {
    if (e->waitingDcb == request) e->waitingDcb = nullptr;
    for (WriteChunk* c = e->writes; c != nullptr; c = c->next) {
      if (c->dcb == request) c->dcb = nullptr;
    }
  }
}
