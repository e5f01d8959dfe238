// The queue of waiting requests. Its head is the 10-byte area the driver
// hands over (zero = empty): first and last request and a 16-bit count. The
// links of a queued request live in the 12 host bytes at the start of its
// DCB: next, previous and the queue that holds it. No other byte of a
// request is touched.
//
// Which request is in which queue is also kept here, in the host's own
// record: the links alone could be stale or garbage (the bytes belong to
// whoever allocated the block), and proving membership by walking the queue
// would make every append and removal cost as much as the queue is long.
#include <cstring>

#include "hostcomm.h"
#include "pointer_map.h"
#include "reset.h"

namespace {

struct Head {
  DCB* first;
  DCB* last;
  uint16_t count;
};
// The head's pointers are copied as bytes of an object pointer's size.
constexpr size_t kPointerBytes = sizeof(void*);
static_assert(kPointerBytes * 2 + sizeof(uint16_t) <= 10,
              "queue head must fit the driver's 10 bytes");

struct Links {
  DCB* next;
  DCB* prev;
  void* queue;
};
static_assert(sizeof(Links) <= sizeof(DCB::hostLinks));

// The head and links are unaligned inside packed records: copy, never cast.
Head LoadHead(const void* queue) {
  Head h;
  const auto* p = static_cast<const uint8_t*>(queue);
  std::memcpy(&h.first, p, kPointerBytes);
  std::memcpy(&h.last, p + 4, kPointerBytes);
  std::memcpy(&h.count, p + 8, sizeof h.count);
  return h;
}

void StoreHead(void* queue, const Head& h) {
  auto* p = static_cast<uint8_t*>(queue);
  std::memcpy(p, &h.first, kPointerBytes);
  std::memcpy(p + 4, &h.last, kPointerBytes);
  std::memcpy(p + 8, &h.count, sizeof h.count);
}

Links LoadLinks(const DCB* r) {
  Links l;
  std::memcpy(&l, r->hostLinks, sizeof l);
  return l;
}

void StoreLinks(DCB* r, const Links& l) { std::memcpy(r->hostLinks, &l, sizeof l); }

// The queue each queued request is in, and how many each queue holds, in
// flat tables: an append or a removal looks its request up once and
// allocates nothing while the tables have room. A request that leaves its
// queue keeps its entry, emptied (no queue), for its next append; a queue
// whose count falls to 0 keeps its count. Emptied entries are dropped when a
// table would otherwise grow, so either table holds at most about twice
// what was ever in use at once.
struct Membership {
  hostcomm::PointerMap<const void*> queueOf;  // null: in no queue
  size_t emptied = 0;                         // entries of queueOf that are null
  hostcomm::PointerMap<size_t> held;
};

// Constant-initialised: no guard to pass at every call.
constinit Membership members;

Membership& Members() { return members; }

// A head that reads empty while requests are recorded for it was emptied or
// laid anew by its owner (a channel block used again, a save point put
// back): those records are stale.
void DropStaleRecords(Membership& m, const void* queue) {
  size_t* held = m.held.Find(queue);
  if (held == nullptr || *held == 0) return;
  *held = 0;
  m.queueOf.EraseValue(queue);
}

inline void Resynchronise(Membership& m, const void* queue, const Head& h) {
  if (h.first == nullptr && h.count == 0) DropStaleRecords(m, queue);
}

// Records r in queue; false, recording nothing, when any queue holds r.
bool Join(Membership& m, const void* queue, const DCB* r) {
  if (const void** record = m.queueOf.Find(r)) {
    if (*record != nullptr) return false;
    *record = queue;
    --m.emptied;
  } else {
    if (m.queueOf.Full() && m.emptied != 0) {
      m.queueOf.EraseValue(nullptr);
      m.emptied = 0;
    }
    m.queueOf.Insert(r, queue);
  }
  size_t* held = m.held.Find(queue);
  if (held == nullptr) {
    if (m.held.Full()) m.held.EraseValue(0);
    m.held.Insert(queue, 0);
    held = m.held.Find(queue);
  }
  ++*held;
  return true;
}

// The record of r when a queue holds r, else null.
const void** RecordOf(Membership& m, const DCB* r) {
  const void** record = m.queueOf.Find(r);
  return record != nullptr && *record != nullptr ? record : nullptr;
}

// Empties the record of r, which counted for queue.
void Leave(Membership& m, const void* queue, const void** record) {
  *record = nullptr;
  ++m.emptied;
  size_t* held = m.held.Find(queue);
  if (held != nullptr && *held != 0) --*held;
}

void Unlink(Membership& m, void* queue, Head& h, DCB* r, const void** record) {
  Links l = LoadLinks(r);
  if (l.prev != nullptr) {
    Links pl = LoadLinks(l.prev);
    pl.next = l.next;
    StoreLinks(l.prev, pl);
  } else {
    h.first = l.next;
  }
  if (l.next != nullptr) {
    Links nl = LoadLinks(l.next);
    nl.prev = l.prev;
    StoreLinks(l.next, nl);
  } else {
    h.last = l.prev;
  }
  h.count = static_cast<uint16_t>(h.count - 1);
  StoreHead(queue, h);
  StoreLinks(r, Links{nullptr, nullptr, nullptr});
  if (record != nullptr) Leave(m, queue, record);
}

}  // namespace

namespace hostcomm {
void ResetQueues() {
  Members().queueOf.Clear();
  Members().emptied = 0;
  Members().held.Clear();
}
}  // namespace hostcomm

extern "C" {

void QueueAppend(void* queue, DCB* request) {
  if (queue == nullptr || request == nullptr) return;
  Membership& m = Members();
  Head h = LoadHead(queue);
  Resynchronise(m, queue, h);
  // Appending a request twice would make a cycle that every walk then loops
  // round for ever; appending one that another queue holds would cut that
  // queue's chain.
  if (!Join(m, queue, request)) return;
  StoreLinks(request, Links{nullptr, h.last, queue});
  if (h.last != nullptr) {
    Links ll = LoadLinks(h.last);
    ll.next = request;
    StoreLinks(h.last, ll);
  } else {
    h.first = request;
  }
  h.last = request;
  h.count = static_cast<uint16_t>(h.count + 1);
  StoreHead(queue, h);
}

DCB* QueueTakeFirst(void* queue) {
  if (queue == nullptr) return nullptr;
  Membership& m = Members();
  Head h = LoadHead(queue);
  Resynchronise(m, queue, h);
  DCB* r = h.first;
  if (r != nullptr) Unlink(m, queue, h, r, RecordOf(m, r));
  return r;
}

uint8_t QueueRemove(void* queue, DCB* request) {
  if (queue == nullptr || request == nullptr) return 0;
  Membership& m = Members();
  Head h = LoadHead(queue);
  Resynchronise(m, queue, h);
  const void** holder = RecordOf(m, request);
  if (holder == nullptr || *holder != queue) return 0;
  Unlink(m, queue, h, request, holder);
  return 1;
}

DCB* QueueFirst(void* queue) {
  if (queue == nullptr) return nullptr;
  return LoadHead(queue).first;
}

DCB* QueueNext(DCB* request) {
  if (request == nullptr) return nullptr;
  Links l = LoadLinks(request);
  return l.queue != nullptr ? l.next : nullptr;
}

}  // extern "C"
