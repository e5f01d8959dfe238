#include "unit_state.h"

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
  for (const auto& [index, layout] : db.indices()) {
    if (index == kUnitBlockIndex) {
      blocks_[BlockKey(index, 0xFF)] = Bytes(layout.blockSize, 0);
      continue;
    }
    for (uint32_t g = 0; g < def.groups; ++g) {
      blocks_[BlockKey(index, static_cast<uint8_t>(g))] = Bytes(layout.blockSize, 0);
    }
  }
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
  const auto block = blocks_.find(BlockKey(p.index, p.group));
  if (block == blocks_.end()) return std::nullopt;
  std::span<uint8_t> bytes(block->second);
  if (p.subIndex == kWholeBlock) return Location{bytes, nullptr};
  const Parameter* param = layout->Find(p.subIndex);
  if (!param) return std::nullopt;
  return Location{bytes.subspan(param->offset, param->size), param};
}

std::optional<Location> UnitState::Locate(PointRef p) const {
  return const_cast<UnitState*>(this)->Locate(p);
}

}  // namespace korvane_sim
