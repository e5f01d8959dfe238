// The cache's own use of its index (cache/element_index.h).
#pragma once

#include <cstdint>

#include "cache/cache_internal.h"
#include "cache/element_index.h"

// True when a comes before b in the element list. An element appended to
// the list takes a new place; one put before a unit's first scan-list element
// shares that element's place, which is the place of the run of the unit's
// scan-list elements (they are kept together), and a higher rank, as the
// newest of a run comes first.
inline bool Before(const CacheElement* a, const CacheElement* b) {
  return a->place != b->place ? a->place < b->place : a->rank > b->rank;
}

inline uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

inline uint32_t BlockHash(uint8_t network, uint8_t node, uint8_t group, uint8_t index) {
  return Mix((uint32_t{network} << 24) | (uint32_t{node} << 16) | (uint32_t{group} << 8) | index);
}

// The bucket of a hash among buckets, of any number: the high bits of the
// hash scaled to the table.
inline uint32_t BucketOf(uint32_t hash, uint32_t buckets) {
  return static_cast<uint32_t>((uint64_t{hash} * buckets) >> 32);
}

inline void** HeadFor(HashChains* t, uint32_t hash) {
  return t->heads != nullptr ? &t->heads[BucketOf(hash, t->buckets)] : &t->only;
}

// The first element of the chain that holds the block of network, node,
// group and index, and the next one: compare the address, as other blocks
// share chains. A chain keeps list order; without an index it is the whole
// list. Inline: every lookup of a point starts here.
inline CacheElement* BlockChain(ChannelState* ch, uint8_t network, uint8_t node, uint8_t group,
                                uint8_t index) {
  if (ch->cache.index == nullptr) return ch->cache.cacheHead;
  return static_cast<CacheElement*>(
      *HeadFor(&ch->cache.index->blocks, BlockHash(network, node, group, index)));
}
inline CacheElement* NextInChain(const ChannelState* ch, const CacheElement* e) {
  return ch->cache.index != nullptr ? static_cast<CacheElement*>(e->blockNext) : e->next;
}

// The first scan-list element of a unit and the element before it (null: the
// front is the head); false when the index cannot tell and the list must be
// searched.
bool FindRunFront(ChannelState* ch, uint8_t network, uint8_t node, CacheElement** front,
                  CacheElement** beforeFront);

// After the element was linked into the list where spot says.
void IndexElement(ChannelState* ch, CacheElement* element, const ListSpot& spot);
// Before the element, which follows previous in the list (null: it is the
// head), is unlinked from the list; its waiting request is forgotten.
void UnindexElement(ChannelState* ch, CacheElement* element, CacheElement* previous);

// A chunk joins, or leaves, the table of chunks by request; its dcb stays.
void ChainChunk(ChannelState* ch, WriteChunk* chunk);
void UnchainChunk(ChannelState* ch, WriteChunk* chunk);
// Empties every element's waitingDcb and every chunk's dcb that is request;
// false when there is no index to find them with.
bool ForgetInIndex(ChannelState* ch, const DCB* request);

// The request joins the pending queue (next), waiting on point: with
// AnswerOnReply it joins the waiting-read tables.
void NoteQueued(ChannelState* ch, const DCB* request, const PointAddress& point, bool queueEmpty);
// The request leaves the waiting-read tables (it leaves the queue); the
// tables hold a record.
void ForgetWaitingRead(ElementIndex* x, const DCB* request);
// The requests of the pending queue whose block is element's, in the order of
// the queue, at most capacity of them; -1 when the tables cannot tell (the
// queue is then walked) or there are more than capacity.
int WaitingReadsOf(ChannelState* ch, const CacheElement* element, DCB** out, int capacity);
// Frees the waiting-read tables' records, spare ones too, and buckets.
void ClearWaitingReads(ElementIndex* x);

// Frees the index (the cache is being freed with it).
void ClearIndex(ChannelState* ch);
