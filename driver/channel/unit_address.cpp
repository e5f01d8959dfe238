// Scanning of unit addresses, bounded by the text's length as well as its
// terminator: neither the host's text nor the setting is trusted to end.
#include "channel/unit_address.h"

#include <climits>

namespace {

struct Cursor {
  const char* p;
  const char* end;
  bool AtEnd() const { return p >= end || *p == '\0'; }
  bool Take(char c) {
    if (AtEnd() || *p != c) return false;
    ++p;
    return true;
  }
};

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%u" conversion as the C library scans it: blanks skipped, an optional
// sign, at least one decimal digit; a value beyond 32 bits saturates, a minus
// sign negates modulo 2^32.
bool ScanUnsigned(Cursor* c, uint32_t* value) {
  while (!c->AtEnd() && IsBlank(*c->p)) ++c->p;
  bool negative = false;
  const char* start = c->p;
  if (!c->AtEnd() && (*c->p == '+' || *c->p == '-')) {
    negative = *c->p == '-';
    ++c->p;
  }
  if (c->AtEnd() || *c->p < '0' || *c->p > '9') {
    c->p = start;
    return false;
  }
  uint32_t v = 0;
  bool overflow = false;
  while (!c->AtEnd() && *c->p >= '0' && *c->p <= '9') {
    const uint32_t digit = static_cast<uint32_t>(*c->p - '0');
    if (v > (UINT32_MAX - digit) / 10) overflow = true;
    v = v * 10 + digit;
    ++c->p;
  }
  if (overflow) {
    *value = UINT32_MAX;
  } else {
    *value = negative ? 0u - v : v;
  }
  return true;
}

// Numbers of "%u:%u-%u:%u" matched before the first mismatch, 0 to 4.
int ScanRange(Cursor* c, uint32_t numbers[4]) {
  if (!ScanUnsigned(c, &numbers[0])) return 0;
  if (!c->Take(':') || !ScanUnsigned(c, &numbers[1])) return 1;
  if (!c->Take('-') || !ScanUnsigned(c, &numbers[2])) return 2;
  if (!c->Take(':') || !ScanUnsigned(c, &numbers[3])) return 3;
  return 4;
}

uint16_t AddressOf(uint32_t network, uint32_t node) {
  return static_cast<uint16_t>(((network & 0xFFu) << 8) | (node & 0xFFu));
}

}  // namespace

bool ParseUnitAddress(const char* text, size_t length, uint8_t* network, uint8_t* node) {
  Cursor c = {text, text + length};
  uint32_t numbers[4];
  if (!ScanUnsigned(&c, &numbers[0]) || !c.Take(':') || !ScanUnsigned(&c, &numbers[1])) {
    return false;
  }
  *network = static_cast<uint8_t>(numbers[0]);
  *node = static_cast<uint8_t>(numbers[1]);
  return true;
}

bool OffLineCovers(const char* list, size_t size, uint16_t address) {
  const char* end = list + size;
  const char* entry = list;
  while (entry < end && *entry != '\0') {
    Cursor c = {entry, end};
    uint32_t n[4];
    const int count = ScanRange(&c, n);
    if (count == 4) {
      if (address >= AddressOf(n[0], n[1]) && address <= AddressOf(n[2], n[3])) return true;
    } else if (count >= 2) {
      if (address == AddressOf(n[0], n[1])) return true;
    }
    // Scanning never passes a comma, so the next entry starts after the
    // first comma from this entry's start.
    const char* p = entry;
    while (p < end && *p != '\0' && *p != ',') ++p;
    if (p >= end || *p != ',') break;
    entry = p + 1;
  }
  return false;
}
