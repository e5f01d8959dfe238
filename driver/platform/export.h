// Marks the library's exported entry names; everything else stays hidden.
#pragma once

#if defined(_WIN32)
#define KORVANE_EXPORT
#else
#define KORVANE_EXPORT __attribute__((visibility("default")))
#endif
