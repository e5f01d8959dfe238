#include "unit_state.h"

#include <algorithm>

namespace korvane_sim {
namespace {

constexpr uint8_t kFirstSequence = 17;

uint16_t BlockKey(uint8_t index, uint8_t group) {
  return static_cast<uint16_t>(index << 8 | (index == kUnitBlockIndex ? 0xFF : group));
}

}  // namespace

uint8_t NextSequence(uint8_t& counter) {
  ++counter;
  if (counter < kFirstSequence) counter = kFirstSequence;
  return counter;
}

UnitState::UnitState(const ConfiguredUnit& def, const Database& db) : def_(def), db_(db) {
  size_t size = 0;
  blocks_.reserve(db.indices().size() * def.groups + 1);
  auto add = [&](uint16_t key, size_t blockSize) {
    blocks_.push_back(Block{key, size, blockSize});
    size += blockSize;
  };
  for (const auto& [index, layout] : db.indices()) {
    if (index == kUnitBlockIndex) {
      add(BlockKey(index, 0xFF), layout.blockSize);
      continue;
    }
    for (uint32_t g = 0; g < def.groups; ++g) {
      add(BlockKey(index, static_cast<uint8_t>(g)), layout.blockSize);
    }
  }
  // Indices come in ascending order and groups stay below 255 (kMaxGroups),
  // so the keys are ascending and unique as made.
  storage_.assign(size, 0);
}

bool UnitState::Undefined(PointRef p) const {
  for (const auto& u : def_.undefined) {
    if ((!u.index || *u.index == p.index) && (!u.group || *u.group == p.group) &&
        (!u.subIndex || *u.subIndex == p.subIndex)) {
      return true;
    }
  }
  return false;
}

std::optional<Location> UnitState::Locate(PointRef p) {
  const IndexLayout* layout = db_.Find(p.index);
  if (!layout || Undefined(p)) return std::nullopt;
  const uint16_t key = BlockKey(p.index, p.group);
  const auto block = std::lower_bound(blocks_.begin(), blocks_.end(), key,
                                      [](const Block& b, uint16_t k) { return b.key < k; });
  if (block == blocks_.end() || block->key != key) return std::nullopt;
  std::span<uint8_t> bytes(storage_.data() + block->offset, block->size);
  if (p.subIndex == kWholeBlock) return Location{bytes, nullptr};
  const Parameter* param = layout->Find(p.subIndex);
  if (!param) return std::nullopt;
  return Location{bytes.subspan(param->offset, param->size), param};
}

std::optional<Location> UnitState::Locate(PointRef p) const {
  return const_cast<UnitState*>(this)->Locate(p);
}

}  // namespace korvane_sim
