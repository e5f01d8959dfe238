// The index beside the element list: the list keeps its order (first match,
// scan-list placement, the scheduler's rotation and the ageing walk all
// depend on it), the index finds things in it without walking it.
//
// - blocks: the elements by block address (network, node, group, index). A
//   lookup walks one chain, which holds the cached sub-indices of that block
//   and whatever else hashes there in the order of the list (an element
//   joins it where its list place, Before, puts it), and stops at its first
//   match, which is the list's first.
// - waiting and writes: the elements by the request that waits on them
//   (waitingDcb) and the write chunks by their request, so that a request
//   that leaves the cache is forgotten without a walk.
// - runs: per unit address, the first scan-list element of the unit and the
//   element before it, where the next scan-list element of the unit goes.
// - waiting reads (only on a channel with AnswerOnReply): a record per
//   request of the pending queue, by its block and by the request, so that a
//   reply finds the reads it answers without walking the queue. Without a
//   record for every queued request (no memory, or the index made while
//   requests waited) the queue is walked as before, until it is empty again.
//   A record that leaves is kept for the next request that joins.
//
// The index lives on the driver's heap: this record, a bucket per 2.1 to 3.2
// elements in the block table (32 at least), one per one to two waiting
// elements in the waiting table (16 at least), one per two to four chunks in
// the write table (16 at least), and one slot per unit address that ever had
// a scan-list element, twice over; with AnswerOnReply a record per request
// that ever waited at once and a bucket per one to two of them in each of the
// two waiting-read tables (16 at least); while the block table grows it also takes
// an array of a pointer per element, freed at the end. The record is made
// when the first element joins an empty list; without it the cache walks the
// list as it would without an index, until the list is empty again. A chain
// table that cannot grow keeps its buckets (or one chain in the record), and
// a run table that cannot take a unit gives up until the cache is freed, and
// the list is searched for the anchor instead. The list places and the tail
// are kept in the channel block, index or not.
#pragma once

#include <cstdint>

struct CacheElement;
struct WriteChunk;
struct DCB;

// An intrusive hash table of nodes that carry their own chain link.
struct HashChains {
  void** heads;      // buckets, or null: then every node is in only
  uint32_t buckets;  // 0 while heads is null
  uint32_t count;
  void* only;
};

// A table of the reads waiting in the pending queue (cache/waiting_reads.cpp).
struct ReadChains {
  void** heads;  // buckets, or null while empty
  uint32_t buckets;
  uint32_t count;
};

struct RunFront {
  uint16_t unit;  // network << 7 | node, plus 1; 0 for a free slot
  CacheElement* front;
  CacheElement* beforeFront;
};

struct ElementIndex {
  HashChains blocks;
  HashChains waiting;
  HashChains writes;
  RunFront* runs;
  uint32_t runSlots;  // a power of two, 0 while runs is null
  // At most half of kMostRunSlots; bits are left for the flags.
  uint32_t runsUsed : 30;
  uint32_t runsIncomplete : 1;
  // Every request of the pending queue is in the waiting-read tables.
  uint32_t readsComplete : 1;
  // With AnswerOnReply, each request of the pending queue by its block and
  // by its address, numbered in the order it joined the queue.
  ReadChains readsByBlock;
  ReadChains readsByRequest;
  uint64_t readsQueued;
  // Records of requests that left the queue, for the next ones to join: as
  // many as ever waited at once, freed with the index.
  void* spareReads;
};
