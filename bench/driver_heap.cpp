#include "driver_heap.h"

#include <malloc.h>

#include <cstdlib>

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* p);

namespace {
size_t held = 0;
size_t ChunkBytes(void* p) { return malloc_usable_size(p) + sizeof(size_t); }
}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  void* p = __real_malloc(size);
  if (p != nullptr) held += ChunkBytes(p);
  return p;
}

extern "C" void __wrap_free(void* p) {
  if (p == nullptr) return;
  held -= ChunkBytes(p);
  __real_free(p);
}

namespace bench {
size_t DriverHeapBytes() { return held; }
}  // namespace bench
