// The waiting-read tables of the index (cache/element_index.h): with
// AnswerOnReply, each request of the pending queue has a record by its block
// and by its address, so that a reply that makes an element valid finds the
// reads waiting on it without walking the whole queue, and a request that
// leaves the queue is forgotten without a walk.
#include <cstdlib>
#include <cstring>

#include "cache/index_internal.h"
#include "records/host/hostcomm.h"

namespace {

constexpr uint32_t kFirstBuckets = 16;
constexpr uint32_t kMostBuckets = 1u << 24;

// One request of the pending queue. The block is the one it waited on as it
// joined; a host that changes a waiting block's point is answered by the
// cache pass instead.
struct WaitingRead {
  const DCB* request;
  WaitingRead* blockNext;
  WaitingRead* requestNext;
  uint32_t block;
  uint64_t queued;  // its number in the order of the queue
};

uint32_t BlockKey(uint8_t network, uint8_t node, uint8_t group, uint8_t index) {
  return (uint32_t{network} << 24) | (uint32_t{node} << 16) | (uint32_t{group} << 8) | index;
}

uint32_t RequestKey(const DCB* request) {
  return Mix(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(request)));
}

WaitingRead*& LinkOf(WaitingRead* r, bool byBlock) {
  return byBlock ? r->blockNext : r->requestNext;
}

uint32_t HashOf(const WaitingRead* r, bool byBlock) {
  return byBlock ? Mix(r->block) : RequestKey(r->request);
}

WaitingRead** HeadOf(ReadChains* t, uint32_t hash) {
  return reinterpret_cast<WaitingRead**>(&t->heads[BucketOf(hash, t->buckets)]);
}

// Doubles the buckets at two records a bucket; false when the table has no
// bucket and can get none. A table that cannot grow keeps its buckets.
bool MakeRoom(ReadChains* t, bool byBlock) {
  if (t->heads != nullptr && t->count < t->buckets * 2) return true;
  const uint32_t buckets = t->heads == nullptr ? kFirstBuckets : t->buckets * 2;
  if (buckets > kMostBuckets) return t->heads != nullptr;
  void** heads = static_cast<void**>(calloc(buckets, sizeof(void*)));
  if (heads == nullptr) return t->heads != nullptr;
  ReadChains grown{heads, buckets, t->count};
  for (uint32_t i = 0; t->heads != nullptr && i < t->buckets; ++i) {
    WaitingRead* r = static_cast<WaitingRead*>(t->heads[i]);
    while (r != nullptr) {
      WaitingRead* next = LinkOf(r, byBlock);
      WaitingRead** head = HeadOf(&grown, HashOf(r, byBlock));
      LinkOf(r, byBlock) = *head;
      *head = r;
      r = next;
    }
  }
  free(t->heads);
  *t = grown;
  return true;
}

void Unlink(ReadChains* t, WaitingRead* r, bool byBlock) {
  for (WaitingRead** link = HeadOf(t, HashOf(r, byBlock)); *link != nullptr;
       link = &LinkOf(*link, byBlock)) {
    if (*link != r) continue;
    *link = LinkOf(r, byBlock);
    --t->count;
    return;
  }
}

// A record for a request joining: a spare one, or one from the heap.
WaitingRead* TakeRecord(ElementIndex* x) {
  WaitingRead* r = static_cast<WaitingRead*>(x->spareReads);
  if (r == nullptr) return static_cast<WaitingRead*>(malloc(sizeof(WaitingRead)));
  x->spareReads = r->requestNext;
  return r;
}

void SpareRecord(ElementIndex* x, WaitingRead* r) {
  r->request = nullptr;
  r->requestNext = static_cast<WaitingRead*>(x->spareReads);
  x->spareReads = r;
}

// Every record in the tables becomes a spare.
void SpareRecords(ElementIndex* x) {
  ReadChains* t = &x->readsByRequest;
  for (uint32_t i = 0; i < t->buckets; ++i) {
    WaitingRead* r = static_cast<WaitingRead*>(t->heads[i]);
    while (r != nullptr) {
      WaitingRead* next = r->requestNext;
      SpareRecord(x, r);
      r = next;
    }
    t->heads[i] = nullptr;
  }
  if (x->readsByBlock.heads != nullptr)
    memset(x->readsByBlock.heads, 0, sizeof(void*) * x->readsByBlock.buckets);
  x->readsByRequest.count = 0;
  x->readsByBlock.count = 0;
}

}  // namespace

void NoteQueued(ChannelState* ch, const DCB* request, const PointAddress& point, bool queueEmpty) {
  ElementIndex* x = ch->cache.index;
  if (x == nullptr) return;
  if (queueEmpty) {
    // Every request left the queue, and each took its record with it.
    if (x->readsByRequest.count != 0) SpareRecords(x);
    x->readsComplete = 1;
  }
  if (x->readsComplete == 0) return;
  if (ch->settings.answerOnReply == 0) {
    x->readsComplete = 0;
    return;
  }
  WaitingRead* r = TakeRecord(x);
  if (r == nullptr || !MakeRoom(&x->readsByBlock, true) || !MakeRoom(&x->readsByRequest, false)) {
    if (r != nullptr) SpareRecord(x, r);
    x->readsComplete = 0;
    return;
  }
  r->request = request;
  r->block = BlockKey(point.network, point.node, point.group, point.index);
  r->queued = ++x->readsQueued;
  WaitingRead** head = HeadOf(&x->readsByBlock, Mix(r->block));
  r->blockNext = *head;
  *head = r;
  ++x->readsByBlock.count;
  head = HeadOf(&x->readsByRequest, RequestKey(request));
  r->requestNext = *head;
  *head = r;
  ++x->readsByRequest.count;
}

void ForgetWaitingRead(ElementIndex* x, const DCB* request) {
  for (WaitingRead** link = HeadOf(&x->readsByRequest, RequestKey(request)); *link != nullptr;
       link = &(*link)->requestNext) {
    WaitingRead* r = *link;
    if (r->request != request) continue;
    *link = r->requestNext;
    --x->readsByRequest.count;
    Unlink(&x->readsByBlock, r, true);
    SpareRecord(x, r);
    return;
  }
}

int WaitingReadsOf(ChannelState* ch, const CacheElement* element, DCB** out, int capacity) {
  ElementIndex* x = ch->cache.index;
  if (x == nullptr || x->readsComplete == 0) return -1;
  if (x->readsByBlock.count == 0) return 0;
  const PointAddress& p = element->point;
  const uint32_t block = BlockKey(p.network, p.node, p.group, p.index);
  uint64_t order[64];
  if (capacity > 64) capacity = 64;
  int found = 0;
  for (WaitingRead* r = *HeadOf(&x->readsByBlock, Mix(block)); r != nullptr; r = r->blockNext) {
    if (r->block != block) continue;
    if (found == capacity) return -1;
    // Kept newest first as they are found (a chain holds the newest first,
    // so few move), and turned round at the end.
    int at = found++;
    while (at > 0 && order[at - 1] < r->queued) {
      order[at] = order[at - 1];
      out[at] = out[at - 1];
      --at;
    }
    order[at] = r->queued;
    out[at] = const_cast<DCB*>(r->request);
  }
  for (int i = 0, j = found - 1; i < j; ++i, --j) {
    DCB* swapped = out[i];
    out[i] = out[j];
    out[j] = swapped;
  }
  return found;
}

void ClearWaitingReads(ElementIndex* x) {
  if (x->readsByRequest.heads != nullptr) SpareRecords(x);
  while (WaitingRead* r = static_cast<WaitingRead*>(x->spareReads)) {
    x->spareReads = r->requestNext;
    free(r);
  }
  free(x->readsByRequest.heads);
  free(x->readsByBlock.heads);
}
