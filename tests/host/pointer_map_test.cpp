// The flat table behind the request queue's membership and the request
// registry: every lookup after any sequence of additions and removals
// answers as a node-based map would.
#include "pointer_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

using hostcomm::PointerMap;

const void* Key(uintptr_t n) { return reinterpret_cast<const void*>(n); }

// Keys of each shape a host hands the table: request blocks laid out in one
// array, blocks of one size from the heap, and addresses that differ only in
// their high bits (they pile up in few home slots and wrap round the table).
struct KeyShape {
  const char* name;
  uintptr_t first;
  uintptr_t stride;
};
const KeyShape kShapes[] = {
    {"array of blocks", 0x10000, 64},
    {"heap blocks", 0x804c008, 0x90},
    {"high bits only", 0x1000, uintptr_t{1} << (sizeof(uintptr_t) * 8 - 8)},
};

TEST(PointerMapTest, AgreesWithAMapThroughRandomAdditionsAndRemovals) {
  for (const KeyShape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    std::vector<const void*> keys;
    for (uintptr_t i = 0; i < 300; ++i) keys.push_back(Key(shape.first + i * shape.stride));
    PointerMap<int> table;
    std::map<const void*, int> model;
    std::mt19937 random(7);
    for (int step = 0; step < 20000; ++step) {
      const void* key = keys[random() % keys.size()];
      switch (random() % 3) {
        case 0:
          EXPECT_EQ(table.Insert(key, step), model.emplace(key, step).second);
          break;
        case 1:
          EXPECT_EQ(table.Erase(key), model.erase(key) == 1);
          break;
        default:
          table[key] += 1;
          model[key] += 1;
          break;
      }
      ASSERT_EQ(table.size(), model.size());
    }
    for (const void* key : keys) {
      const int* found = table.Find(key);
      const auto it = model.find(key);
      ASSERT_EQ(found != nullptr, it != model.end());
      if (found != nullptr) {
        EXPECT_EQ(*found, it->second);
      }
    }
  }
}

TEST(PointerMapTest, EraseValueDropsExactlyTheEntriesOfThatValue) {
  PointerMap<const void*> table;
  const void* queueA = Key(0xA0);
  const void* queueB = Key(0xB0);
  for (uintptr_t i = 1; i <= 200; ++i) table.Insert(Key(i * 16), i % 3 == 0 ? queueA : queueB);
  table.EraseValue(queueA);
  for (uintptr_t i = 1; i <= 200; ++i) {
    const void* const* found = table.Find(Key(i * 16));
    if (i % 3 == 0) {
      EXPECT_EQ(found, nullptr) << i;
    } else {
      ASSERT_NE(found, nullptr) << i;
      EXPECT_EQ(*found, queueB);
    }
  }
  EXPECT_EQ(table.size(), 134u);
  table.Clear();
  EXPECT_EQ(table.Find(Key(16)), nullptr);
  EXPECT_TRUE(table.Insert(Key(16), queueA));
}

}  // namespace
