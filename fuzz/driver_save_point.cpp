// Linked only into the fuzz build of the driver: the driver's half of a save
// point, and allocation failures on demand. A fuzz harness opens one channel
// per process, saves it, and after every input puts the driver back: the
// cache the input made is freed, the channel's block and the loaded
// unit-type tables are copied back, and the slot points at the block again
// (an input may have closed the channel). With the host's own save point
// (hostcomm::SavePoint) nothing of one input reaches the next.
//
// Cache elements: KorvaneFuzzElements hands a harness every element of a
// channel, with its point, status, pending writes and bytes, so that a check
// can compare what the driver cached with what the bus holds.
//
// Allocations: the fuzz driver is linked with --wrap=malloc, so every
// allocation of the driver passes here; KorvaneFuzzFailAllocation(n) makes
// the n-th one from then on answer null (0: none fails).
#include <cstdlib>
#include <cstring>

#include "cache/cache.h"
#include "entry/driver_entry.h"
#include "params/unit_types.h"
#include "records/channel_state.h"

#define FUZZ_EXPORT extern "C" __attribute__((visibility("default")))

extern "C" void* __real_malloc(size_t size);

namespace {

struct Saved {
  int16_t slot = -1;
  ChannelState* block = nullptr;
  unsigned char state[kChannelBlockSize];
  ParameterTemplate templates[kMaxTemplates];
  int16_t templates_count;
  IndexEntry indices[256];
  PrefixRecord prefixes[kMaxPrefixes];
  int16_t prefixes_count;
};

Saved saved;
unsigned long allocations;  // since the last KorvaneFuzzFailAllocation
unsigned long failAt;       // 0: never

}  // namespace

FUZZ_EXPORT void* __wrap_malloc(size_t size) {
  if (failAt != 0 && ++allocations == failAt) return nullptr;
  return __real_malloc(size);
}

FUZZ_EXPORT void KorvaneFuzzFailAllocation(unsigned long n) {
  failAt = n;
  allocations = 0;
}

FUZZ_EXPORT int KorvaneFuzzSave(int16_t slot) {
  ChannelState* ch = ChannelOf(slot);
  if (ch == nullptr || ch->cache.cacheHead != nullptr) return 0;
  saved.slot = slot;
  saved.block = ch;
  std::memcpy(saved.state, ch, kChannelBlockSize);
  std::memcpy(saved.templates, templateTable, sizeof templateTable);
  saved.templates_count = templateCount;
  std::memcpy(saved.indices, indexTable, sizeof indexTable);
  std::memcpy(saved.prefixes, prefixTable, sizeof prefixTable);
  saved.prefixes_count = prefixCount;
  return 1;
}

FUZZ_EXPORT void KorvaneFuzzRestore() {
  failAt = 0;
  for (int s = 0; s < kChannelSlots; ++s) {
    if (channelTable[s] == nullptr) continue;
    FreeCache(channelTable[s]);
    channelTable[s] = nullptr;
  }
  if (saved.block == nullptr) return;
  std::memcpy(saved.block, saved.state, kChannelBlockSize);
  channelTable[saved.slot] = saved.block;
  std::memcpy(templateTable, saved.templates, sizeof templateTable);
  templateCount = saved.templates_count;
  std::memcpy(indexTable, saved.indices, sizeof indexTable);
  std::memcpy(prefixTable, saved.prefixes, sizeof prefixTable);
  prefixCount = saved.prefixes_count;
}

// One cache element as KorvaneFuzzElements shows it (fuzz_bus.h has the same
// record).
struct KorvaneFuzzElement {
  uint8_t network, node, index, group, subIndex, flags, length;
  uint16_t status;
  uint16_t writes;  // pending write chunks
  const uint8_t* value;
};

FUZZ_EXPORT int KorvaneFuzzElements(int16_t slot, void (*visit)(const void*, void*),
                                    void* context) {
  ChannelState* ch = ChannelOf(slot);
  if (ch == nullptr) return 0;
  int count = 0;
  for (const CacheElement* e = ch->cache.cacheHead; e != nullptr; e = e->next) {
    KorvaneFuzzElement shown{e->point.network, e->point.node,     e->point.index,
                             e->point.group,   e->point.subIndex, e->point.flags,
                             e->point.length,  e->status,         0,
                             e->value};
    for (const WriteChunk* w = e->writes; w != nullptr; w = w->next) ++shown.writes;
    visit(&shown, context);
    ++count;
  }
  return count;
}
