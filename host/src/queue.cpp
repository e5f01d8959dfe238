// The queue of waiting requests. Its head is the 10-byte area the driver
// hands over (zero = empty): first and last request and a 16-bit count. The
// links of a queued request live in the 12 host bytes at the start of its
// DCB: next, previous and the queue that holds it. No other byte of a
// request is touched.
#include <cstring>

#include "platform/hostcomm.h"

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

// The links alone could be stale or garbage (the bytes belong to whoever
// allocated the block), so membership is proven by walking the queue.
bool Holds(const Head& h, const DCB* r) {
  uint16_t seen = 0;
  for (DCB* p = h.first; p != nullptr && seen <= h.count; p = LoadLinks(p).next, ++seen) {
    if (p == r) return true;
  }
  return false;
}

void Unlink(void* queue, Head& h, DCB* r) {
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
}

}  // namespace

extern "C" {

void QueueAppend(void* queue, DCB* request) {
  if (queue == nullptr || request == nullptr) return;
  Head h = LoadHead(queue);
  // Appending a request twice would make a cycle that every walk then loops
  // round for ever.
  if (Holds(h, request)) return;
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
  DCB* r = h.first;
  if (r != nullptr) Unlink(queue, h, r);
  return r;
}

uint8_t QueueRemove(void* queue, DCB* request) {
  if (queue == nullptr || request == nullptr) return 0;
  Head h = LoadHead(queue);
  if (!Holds(h, request)) return 0;
  Unlink(queue, h, request);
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
