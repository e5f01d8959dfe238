// The index beside the element list (cache/element_index.h).
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "cache/index_internal.h"

namespace {

constexpr uint32_t kMostBuckets = 1u << 24;
constexpr uint32_t kFirstRunSlots = 16;
constexpr uint32_t kMostRunSlots = 1u << 17;  // twice every network:node there is
// Places are renumbered before the counter could wrap.
constexpr uint32_t kLastPlace = 0xFFFFFFF0u;

// Hashes the address alone and does not read the request. Requests that collide share a chain and
// are told apart by comparing pointers.
uint32_t RequestHash(const DCB* request) {
  return Mix(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request)));
}

// How one table reaches a node's link and hash, how many buckets it starts
// with, how many nodes a bucket holds on average before it grows and by how
// much it grows then (both in tenths; a table of any size finds its bucket
// with BucketOf). A table of elements names which elements of the list it
// holds (inTable): while there is an index, every element of the list that
// passes is in the table and no other, so the table grows by one walk along
// the list, which lies in the heap in about the order it was made, rather
// than along the chains, whose every step is a jump to another part of the
// heap.
struct ChainKind {
  size_t linkOffset;
  uint32_t (*hash)(const void* node);
  uint32_t firstBuckets;
  uint32_t loadTenths;
  uint32_t growthTenths;
  bool (*inTable)(const CacheElement* e);  // null: a table of chunks
  bool listOrder;                          // each chain keeps the order of the list (elements only)
};

uint32_t ElementBlockHash(const void* node) {
  const PointAddress& p = static_cast<const CacheElement*>(node)->point;
  return BlockHash(p.network, p.node, p.group, p.index);
}
uint32_t ElementWaitingHash(const void* node) {
  return RequestHash(static_cast<const CacheElement*>(node)->waitingDcb);
}
uint32_t ChunkRequestHash(const void* node) {
  return RequestHash(static_cast<const WriteChunk*>(node)->dcb);
}

// Every lookup by block walks a chain, as far as its first match, which is
// why a block chain keeps list order; the table grows by half at 3.2 elements
// a bucket, so that its load stays between 2.1 and 3.2 as the cache grows,
// where doubling at 4 would let it swing between 2 and 4 and a lookup cost
// up to twice as many steps past other blocks at one size as at another. The
// waiting table is walked whenever a request stops waiting or leaves the
// queue, every step to an element of its own that the host's reads touch in
// no order of the heap: it doubles at two elements a bucket, so that such a
// walk takes one to two steps (at eight it took four to eight, and a host
// second at 100,000 points 20 % longer).
bool EveryElement(const CacheElement*) { return true; }
bool ElementWaits(const CacheElement* e) { return e->waitingDcb != nullptr; }

const ChainKind kBlocks = {
    offsetof(CacheElement, blockNext), &ElementBlockHash, 32, 32, 15, &EveryElement, true};
const ChainKind kWaiting = {
    offsetof(CacheElement, waitingNext), &ElementWaitingHash, 16, 20, 20, &ElementWaits, false};
const ChainKind kWrites = {
    offsetof(WriteChunk, requestNext), &ChunkRequestHash, 16, 40, 20, nullptr, false};

void*& LinkOf(void* node, const ChainKind& kind) {
  return *reinterpret_cast<void**>(static_cast<char*>(node) + kind.linkOffset);
}

void LinkAtHead(void** heads, uint32_t buckets, const ChainKind& kind, void* node) {
  void** head = &heads[BucketOf(kind.hash(node), buckets)];
  LinkOf(node, kind) = *head;
  *head = node;
}

// Every element of the list that the table holds, linked into heads.
void RelinkFromList(const ChannelState* ch, void** heads, uint32_t buckets, const ChainKind& kind) {
  for (CacheElement* e = ch->cache.cacheHead; e != nullptr; e = e->next) {
    if (kind.inTable(e)) LinkAtHead(heads, buckets, kind, e);
  }
}

// The list's elements from its head, as the nodes the table links, for a
// table whose chains keep list order: linked from the last to the first,
// each chain comes out in list order, and the walk along the list stays the
// one walk of the growth. Null when there is no memory for the array; the
// table has an element for every one of the list, so count bounds it.
void** ListInOrder(const ChannelState* ch, uint32_t count, uint32_t* filled) {
  void** all = static_cast<void**>(malloc(sizeof(void*) * count));
  *filled = 0;
  if (all == nullptr) return nullptr;
  for (CacheElement* e = ch->cache.cacheHead; e != nullptr && *filled < count; e = e->next) {
    all[(*filled)++] = e;
  }
  return all;
}

void MoveChain(void* node, void** heads, uint32_t buckets, const ChainKind& kind) {
  while (node != nullptr) {
    void* next = LinkOf(node, kind);
    LinkAtHead(heads, buckets, kind, node);
    node = next;
  }
}

// At most kind.loadTenths / 10 nodes per bucket on average: a bucket costs a
// pointer, and a cached point should cost little more than its element. A
// table that cannot have more buckets keeps those it has, with longer chains.
// Whether it grows is decided before a node joins; its nodes move after, the
// new one among them.
bool GrowthDue(const HashChains* t, const ChainKind& kind) {
  return t->heads == nullptr || uint64_t{t->count} * 10 >= uint64_t{t->buckets} * kind.loadTenths;
}

void Grow(const ChannelState* ch, HashChains* t, const ChainKind& kind) {
  // Within kMostBuckets the product cannot overflow.
  const uint32_t buckets =
      t->heads == nullptr ? kind.firstBuckets : t->buckets * kind.growthTenths / 10;
  if (buckets > kMostBuckets) return;
  void** heads = static_cast<void**>(malloc(sizeof(void*) * buckets));
  if (heads == nullptr) return;
  // The array is taken after the buckets, so that it comes off the top of
  // the heap and goes back there rather than leave a gap among the elements.
  uint32_t ordered = 0;
  void** order = kind.listOrder ? ListInOrder(ch, t->count, &ordered) : nullptr;
  if (kind.listOrder && order == nullptr) {
    free(heads);
    return;
  }
  memset(heads, 0, sizeof(void*) * buckets);
  if (kind.listOrder) {
    while (ordered != 0) LinkAtHead(heads, buckets, kind, order[--ordered]);
    free(order);
  } else if (kind.inTable != nullptr) {
    RelinkFromList(ch, heads, buckets, kind);
  } else if (t->heads != nullptr) {
    for (uint32_t i = 0; i < t->buckets; ++i) MoveChain(t->heads[i], heads, buckets, kind);
  } else {
    MoveChain(t->only, heads, buckets, kind);
  }
  free(t->heads);
  t->only = nullptr;
  t->heads = heads;
  t->buckets = buckets;
}

void Push(const ChannelState* ch, HashChains* t, const ChainKind& kind, void* node) {
  const bool grow = GrowthDue(t, kind);
  void** head = HeadFor(t, kind.hash(node));
  LinkOf(node, kind) = *head;
  *head = node;
  ++t->count;
  if (grow) Grow(ch, t, kind);
}

// An element joins its block chain where its list place puts it: behind the
// elements before it in the list. One appended to the list goes last.
void PushInListOrder(const ChannelState* ch, HashChains* t, const ChainKind& kind, CacheElement* e,
                     bool appended) {
  const bool grow = GrowthDue(t, kind);
  void** link = HeadFor(t, kind.hash(e));
  while (*link != nullptr && (appended || Before(static_cast<CacheElement*>(*link), e))) {
    link = &LinkOf(*link, kind);
  }
  LinkOf(e, kind) = *link;
  *link = e;
  ++t->count;
  if (grow) Grow(ch, t, kind);
}

// The hash must be the one the node was pushed under, or the wrong chain is searched. A node that
// is not found leaves the table and its count unchanged.
void Unlink(HashChains* t, const ChainKind& kind, void* node, uint32_t hash) {
  for (void** link = HeadFor(t, hash); *link != nullptr; link = &LinkOf(*link, kind)) {
    if (*link != node) continue;
    *link = LinkOf(node, kind);
    LinkOf(node, kind) = nullptr;
    --t->count;
    return;
  }
}

DCB*& RequestOf(void* node, size_t requestOffset) {
  return *reinterpret_cast<DCB**>(static_cast<char*>(node) + requestOffset);
}

// Takes out of a table by request every node that names request, and empties
// the node's link and its request. The table's kind and the request's offset
// are template arguments, so that each table's walk is compiled with its own
// offsets: it runs at every request that leaves the queue.
template <const ChainKind& kind, size_t requestOffset>
void ForgetRequest(HashChains* t, const DCB* request, uint32_t hash) {
  // An empty table has no chain to walk: a read-only channel has no writes.
  for (void** link = HeadFor(t, hash); t->count != 0 && *link != nullptr;) {
    void* node = *link;
    DCB*& named = RequestOf(node, requestOffset);
    if (named != request) {
      link = &LinkOf(node, kind);
      continue;
    }
    *link = LinkOf(node, kind);
    LinkOf(node, kind) = nullptr;
    named = nullptr;
    --t->count;
  }
}

bool IsScanListElement(const CacheElement* e) { return (e->point.flags & kScanListRead) != 0; }

bool SameUnit(const CacheElement* a, const CacheElement* b) {
  return a->point.network == b->point.network && a->point.node == b->point.node;
}

uint32_t UnitKey(uint8_t network, uint8_t node) { return ((uint32_t{network} << 8) | node) + 1; }

// The slot of a unit's run, or null when it has none.
RunFront* FindRun(ElementIndex* x, uint32_t key) {
  if (x == nullptr || x->runs == nullptr) return nullptr;
  // The probe wraps at the end of the table and has no bound of its own: it ends because RunFor
  // keeps at least half of the slots free.
  for (uint32_t i = Mix(key) & (x->runSlots - 1);; i = (i + 1) & (x->runSlots - 1)) {
    if (x->runs[i].unit == key) return &x->runs[i];
    if (x->runs[i].unit == 0) return nullptr;
  }
}

RunFront* ClaimRun(ElementIndex* x, uint32_t key) {
  for (uint32_t i = Mix(key) & (x->runSlots - 1);; i = (i + 1) & (x->runSlots - 1)) {
    if (x->runs[i].unit == key || x->runs[i].unit == 0) return &x->runs[i];
  }
}

// The slot for a unit, made when it has none; null when the table cannot take
// it. Slots are never freed: a unit whose run is gone keeps one with no front.
RunFront* RunFor(ElementIndex* x, uint32_t key) {
  if (RunFront* found = FindRun(x, key)) return found;
  if ((x->runsUsed + 1u) * 2u > x->runSlots) {
    const uint32_t slots = x->runs == nullptr ? kFirstRunSlots : x->runSlots * 2;
    if (slots > kMostRunSlots) return nullptr;
    RunFront* runs = static_cast<RunFront*>(malloc(sizeof(RunFront) * slots));
    if (runs == nullptr) return nullptr;
    memset(runs, 0, sizeof(RunFront) * slots);
    RunFront* old = x->runs;
    const uint32_t oldSlots = x->runSlots;
    x->runs = runs;
    x->runSlots = slots;
    for (uint32_t i = 0; old != nullptr && i < oldSlots; ++i) {
      if (old[i].unit != 0) *ClaimRun(x, old[i].unit) = old[i];
    }
    free(old);
  }
  RunFront* slot = ClaimRun(x, key);
  slot->unit = key;
  slot->front = nullptr;
  slot->beforeFront = nullptr;
  ++x->runsUsed;
  return slot;
}

RunFront* RunOf(ElementIndex* x, const CacheElement* e) {
  return FindRun(x, UnitKey(e->point.network, e->point.node));
}

// Places from 1 in list order again: a run of adjacent scan-list elements of
// one unit shares its first element's place, with ranks falling along it.
void Renumber(ChannelState* ch) {
  uint32_t count = 0;
  for (CacheElement* e = ch->cache.cacheHead; e != nullptr; e = e->next) ++count;
  uint32_t position = 0;
  uint32_t runPlace = 0;
  const CacheElement* previous = nullptr;
  for (CacheElement* e = ch->cache.cacheHead; e != nullptr; previous = e, e = e->next) {
    ++position;
    const bool inRun = previous != nullptr && IsScanListElement(e) && IsScanListElement(previous) &&
                       SameUnit(e, previous);
    if (!inRun) runPlace = position;
    e->place = runPlace;
    e->rank = count + 1 - position;
  }
  ch->cache.nextPlace = count + 1;
}

}  // namespace

bool FindRunFront(ChannelState* ch, uint8_t network, uint8_t node, CacheElement** front,
                  CacheElement** beforeFront) {
  ElementIndex* x = ch->cache.index;
  if (x == nullptr || x->runsIncomplete != 0) return false;
  const RunFront* run = FindRun(x, UnitKey(network, node));
  *front = run != nullptr ? run->front : nullptr;
  *beforeFront = run != nullptr ? run->beforeFront : nullptr;
  return true;
}

void IndexElement(ChannelState* ch, CacheElement* e, const ListSpot& spot) {
  e->blockNext = nullptr;
  e->waitingNext = nullptr;
  if (ch->cache.nextPlace >= kLastPlace) {
    Renumber(ch);
  } else if (spot.anchor != nullptr) {
    e->place = spot.anchor->place;
    e->rank = ++ch->cache.nextPlace;
  } else {
    e->place = e->rank = ++ch->cache.nextPlace;
  }
  if (spot.anchor == nullptr) ch->cache.cacheTail = e;

  if (ch->cache.index == nullptr && ch->cache.cacheHead == e && e->next == nullptr) {
    ch->cache.index = static_cast<ElementIndex*>(malloc(sizeof(ElementIndex)));
    if (ch->cache.index != nullptr) memset(ch->cache.index, 0, sizeof(ElementIndex));
  }
  ElementIndex* x = ch->cache.index;
  if (x == nullptr) return;

  PushInListOrder(ch, &x->blocks, kBlocks, e, spot.anchor == nullptr);
  if (e->waitingDcb != nullptr) Push(ch, &x->waiting, kWaiting, e);
  for (WriteChunk* c = e->writes; c != nullptr; c = c->next) ChainChunk(ch, c);

  if (!IsScanListElement(e) || x->runsIncomplete != 0) return;
  RunFront* run = RunFor(x, UnitKey(e->point.network, e->point.node));
  if (run == nullptr) {
    x->runsIncomplete = 1;
    return;
  }
  // Put before the front, the element takes its place; appended, it starts
  // the unit's run behind the old tail.
  if (spot.anchor == nullptr) run->beforeFront = spot.last;
  run->front = e;
}

void UnindexElement(ChannelState* ch, CacheElement* e, CacheElement* previous) {
  if (ch->cache.cacheTail == e) ch->cache.cacheTail = previous;
  ElementIndex* x = ch->cache.index;
  if (x == nullptr) return;
  Unlink(&x->blocks, kBlocks, e, ElementBlockHash(e));
  SetWaiting(ch, e, nullptr);
  for (WriteChunk* c = e->writes; c != nullptr; c = c->next) UnchainChunk(ch, c);
  if (x->runsIncomplete != 0) return;
  CacheElement* next = e->next;
  if (IsScanListElement(e)) {
    RunFront* run = RunOf(x, e);
    if (run != nullptr && run->front == e) {
      run->front = next != nullptr && IsScanListElement(next) && SameUnit(next, e) ? next : nullptr;
      run->beforeFront = previous;
    }
  }
  if (next != nullptr && IsScanListElement(next)) {
    RunFront* run = RunOf(x, next);
    if (run != nullptr && run->front == next) run->beforeFront = previous;
  }
}

void SetWaiting(ChannelState* ch, CacheElement* e, DCB* request) {
  if (e->waitingDcb == request) return;
  ElementIndex* x = ch->cache.index;
  if (x != nullptr && e->waitingDcb != nullptr) {
    Unlink(&x->waiting, kWaiting, e, ElementWaitingHash(e));
  }
  e->waitingDcb = request;
  if (x != nullptr && request != nullptr) Push(ch, &x->waiting, kWaiting, e);
}

void ChainChunk(ChannelState* ch, WriteChunk* chunk) {
  chunk->requestNext = nullptr;
  if (ch->cache.index != nullptr && chunk->dcb != nullptr)
    Push(ch, &ch->cache.index->writes, kWrites, chunk);
}

void UnchainChunk(ChannelState* ch, WriteChunk* chunk) {
  if (ch->cache.index == nullptr || chunk->dcb == nullptr) return;
  Unlink(&ch->cache.index->writes, kWrites, chunk, ChunkRequestHash(chunk));
}

bool ForgetInIndex(ChannelState* ch, const DCB* request) {
  const uint32_t hash = RequestHash(request);
  ElementIndex* x = ch->cache.index;
  if (x == nullptr) return false;
  ForgetRequest<kWaiting, offsetof(CacheElement, waitingDcb)>(&x->waiting, request, hash);
  ForgetRequest<kWrites, offsetof(WriteChunk, dcb)>(&x->writes, request, hash);
  if (x->readsByRequest.count != 0) ForgetWaitingRead(x, request);
  return true;
}

void ClearIndex(ChannelState* ch) {
  ElementIndex* x = ch->cache.index;
  ch->cache.index = nullptr;
  ch->cache.cacheTail = nullptr;
  ch->cache.nextPlace = 0;
  if (x == nullptr) return;
  free(x->blocks.heads);
  free(x->waiting.heads);
  free(x->writes.heads);
  free(x->runs);
  ClearWaitingReads(x);
  free(x);
}
