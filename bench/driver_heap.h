// The bytes the driver holds on the heap: the benchmark program is linked with
// --wrap=malloc and --wrap=free, and only the driver core calls malloc and
// free directly (the host stand-in is a shared library of its own, and C++
// containers allocate through operator new).
#pragma once

#include <cstddef>

namespace bench {

// Heap bytes of the driver's live allocations, each counted with its chunk
// header as the allocator lays it out.
size_t DriverHeapBytes();

}  // namespace bench
