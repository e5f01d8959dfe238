// Fields of the packed host records (DCB, UnitRecord) lie at odd offsets:
// assertions take them by value, since gtest would bind a misaligned
// reference to them.
#pragma once

namespace harness {

template <typename T>
T Val(T field) {
  return field;
}

}  // namespace harness
