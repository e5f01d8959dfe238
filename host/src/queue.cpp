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
#include <iterator>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/hostcomm.h"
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

// The queue each queued request is in, and how many each queue holds. A
// request leaving gives its record's node to spare, and the next one joining
// takes it: a host that queues and completes requests all the time would
// otherwise pay an allocation and a release for each. Spare holds at most as
// many nodes as were ever queued at once.
struct Membership {
  using QueueOf = std::unordered_map<const DCB*, const void*>;
  QueueOf queueOf;
  std::unordered_map<const void*, size_t> held;
  std::vector<QueueOf::node_type> spare;
};

Membership& Members() {
  static Membership members;
  return members;
}

// A head that reads empty while requests are recorded for it was emptied or
// laid anew by its owner (a channel block used again, a save point put
// back): those records are stale.
void Resynchronise(const void* queue, const Head& h) {
  if (h.first != nullptr || h.count != 0) return;
  Membership& m = Members();
  auto held = m.held.find(queue);
  if (held == m.held.end()) return;
  for (auto it = m.queueOf.begin(); it != m.queueOf.end();) {
    it = it->second == queue ? m.queueOf.erase(it) : std::next(it);
  }
  m.held.erase(held);
}

// The record of r when queue holds it, or the end.
Membership::QueueOf::iterator Holding(const void* queue, const DCB* r) {
  Membership& m = Members();
  auto it = m.queueOf.find(r);
  return it != m.queueOf.end() && it->second == queue ? it : m.queueOf.end();
}

// Records r in queue; false, recording nothing, when any queue holds r.
bool Join(const void* queue, const DCB* r) {
  Membership& m = Members();
  bool joined = false;
  if (m.spare.empty()) {
    joined = m.queueOf.try_emplace(r, queue).second;
  } else {
    Membership::QueueOf::node_type node = std::move(m.spare.back());
    m.spare.pop_back();
    node.key() = r;
    node.mapped() = queue;
    auto result = m.queueOf.insert(std::move(node));
    joined = result.inserted;
    if (!joined) m.spare.push_back(std::move(result.node));
  }
  if (joined) ++m.held[queue];
  return joined;
}

void Leave(const void* queue, Membership::QueueOf::iterator record) {
  Membership& m = Members();
  m.spare.push_back(m.queueOf.extract(record));
  auto held = m.held.find(queue);
  if (held != m.held.end() && --held->second == 0) m.held.erase(held);
}

void Unlink(void* queue, Head& h, DCB* r, Membership::QueueOf::iterator record) {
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
  if (record != Members().queueOf.end()) Leave(queue, record);
}

}  // namespace

namespace hostcomm {
void ResetQueues() {
  Members().queueOf.clear();
  Members().held.clear();
  Members().spare.clear();
}
}  // namespace hostcomm

extern "C" {

void QueueAppend(void* queue, DCB* request) {
  if (queue == nullptr || request == nullptr) return;
  Head h = LoadHead(queue);
  Resynchronise(queue, h);
  // Appending a request twice would make a cycle that every walk then loops
  // round for ever; appending one that another queue holds would cut that
  // queue's chain.
  if (!Join(queue, request)) return;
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
  Head h = LoadHead(queue);
  Resynchronise(queue, h);
  DCB* r = h.first;
  if (r != nullptr) Unlink(queue, h, r, Members().queueOf.find(r));
  return r;
}

uint8_t QueueRemove(void* queue, DCB* request) {
  if (queue == nullptr || request == nullptr) return 0;
  Head h = LoadHead(queue);
  Resynchronise(queue, h);
  const auto record = Holding(queue, request);
  if (record == Members().queueOf.end()) return 0;
  Unlink(queue, h, request, record);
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
