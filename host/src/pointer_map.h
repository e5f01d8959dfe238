// A map from non-null pointers to small values in one flat table: open
// addressing with linear probing, entries moved back on removal instead of
// leaving tombstones. The request queue looks a request up at every append
// and removal; a node-based map would cost a heap node and a chain walk each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hostcomm {

template <typename Value>
class PointerMap {
 public:
  // The value of key, or null; valid until the map next changes.
  Value* Find(const void* key) {
    if (used_ == 0) return nullptr;
    for (size_t i = Home(key);; i = Next(i)) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (slots_[i].key == nullptr) return nullptr;
    }
  }

  // Adds key with value; false, changing nothing, when key is there already.
  bool Insert(const void* key, Value value) {
    if ((used_ + 1) * 2 > mask_ + 1)
      Rehash(used_ == 0 && mask_ == 0 ? kFirstSlots : (mask_ + 1) * 2);
    size_t i = Home(key);
    for (; slots_[i].key != nullptr; i = Next(i)) {
      if (slots_[i].key == key) return false;
    }
    slots_[i] = Slot{key, value};
    ++used_;
    return true;
  }

  // The value of key, added as Value{} when key is not there.
  Value& operator[](const void* key) {
    if ((used_ + 1) * 2 > mask_ + 1)
      Rehash(used_ == 0 && mask_ == 0 ? kFirstSlots : (mask_ + 1) * 2);
    size_t i = Home(key);
    for (; slots_[i].key != nullptr; i = Next(i)) {
      if (slots_[i].key == key) return slots_[i].value;
    }
    slots_[i] = Slot{key, Value{}};
    ++used_;
    return slots_[i].value;
  }

  // Removes key; false when it was not there.
  bool Erase(const void* key) {
    Value* found = Find(key);
    if (found == nullptr) return false;
    Erase(found);
    return true;
  }

  // Removes the entry whose value Find answered.
  void Erase(Value* found) {
    size_t i = static_cast<size_t>(SlotOf(found) - slots_.data());
    // Moves back every later entry of the probe run that may take the hole,
    // so that no lookup stops short at it.
    for (size_t j = Next(i); slots_[j].key != nullptr; j = Next(j)) {
      const size_t home = Home(slots_[j].key);
      const bool reachable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
      if (!reachable) continue;
      slots_[i] = slots_[j];
      i = j;
    }
    slots_[i] = Slot{};
    --used_;
  }

  // Removes every entry whose value is value.
  void EraseValue(const Value& value) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.size(), Slot{});
    used_ = 0;
    for (const Slot& s : old) {
      if (s.key != nullptr && !(s.value == value)) Insert(s.key, s.value);
    }
  }

  void Clear() {
    slots_.clear();
    used_ = 0;
    mask_ = 0;
    shift_ = sizeof(size_t) * 8;
  }

  size_t size() const { return used_; }
  // True when the next new key makes the table grow.
  bool Full() const { return (used_ + 1) * 2 > mask_ + 1; }

 private:
  struct Slot {
    const void* key = nullptr;
    Value value{};
  };
  static constexpr size_t kFirstSlots = 64;

  static Slot* SlotOf(Value* value) {
    return reinterpret_cast<Slot*>(reinterpret_cast<char*>(value) - offsetof(Slot, value));
  }

  // Fibonacci hashing: the top bits of the key times 2^w / golden ratio.
  size_t Home(const void* key) const {
    constexpr size_t kGolden = sizeof(size_t) == 8 ? size_t(0x9E3779B97F4A7C15ull) : 0x9E3779B9u;
    return (static_cast<size_t>(reinterpret_cast<uintptr_t>(key)) * kGolden) >> shift_;
  }
  size_t Next(size_t i) const { return (i + 1) & mask_; }

  void Rehash(size_t slots) {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(slots, Slot{});
    used_ = 0;
    mask_ = slots - 1;
    shift_ = sizeof(size_t) * 8;
    for (size_t n = slots; n > 1; n >>= 1) --shift_;
    for (const Slot& s : old) {
      if (s.key != nullptr) Insert(s.key, s.value);
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  size_t mask_ = 0;                      // slots less one, 0 while there are none
  unsigned shift_ = sizeof(size_t) * 8;  // word bits less log2 of the slots
};

}  // namespace hostcomm
