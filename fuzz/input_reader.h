// A fuzz input read front to back as the program of one run: a byte past the
// end reads as 0, so that every input, however short, is a whole program.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  // Up to n bytes into out, zeros for the ones missing.
  void fill(uint8_t* out, size_t n) {
    if (n == 0) return;  // out may be null then (an empty buffer's data())
    const size_t have = std::min(n, size_ - at_);
    if (have != 0) std::memcpy(out, data_ + at_, have);
    std::memset(out + have, 0, n - have);
    at_ += have;
  }
  uint16_t word() {
    const uint8_t low = next();
    return static_cast<uint16_t>(low | next() << 8);
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace fuzz
