#include "cli/scan_list.h"

#include <set>

#include "option_checks.h"

namespace poll {
namespace {

constexpr unsigned kMaxNetwork = 255;
constexpr unsigned kMaxNode = 127;

struct Address {
  unsigned number = 0;  // network * 256 + node, the order the driver compares in
  bool g = false;
};

bool ParseAddress(std::string text, Address* out) {
  if (!text.empty() && (text.back() == 'g' || text.back() == 'G')) {
    out->g = true;
    text.pop_back();
  }
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  uint64_t network = 0;
  uint64_t node = 0;
  if (!toolcli::ParseWhole(text.substr(0, colon), kMaxNetwork, &network) ||
      !toolcli::ParseWhole(text.substr(colon + 1), kMaxNode, &node)) {
    return false;
  }
  out->number = static_cast<unsigned>(network * 256 + node);
  return true;
}

}  // namespace

bool ParseScanList(const std::string& text, std::vector<std::string>* addresses,
                   std::string* error) {
  std::set<std::pair<unsigned, bool>> seen;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    const std::string entry =
        text.substr(start, comma == std::string::npos ? comma : comma - start);
    const size_t dash = entry.find('-');
    Address first;
    Address last;
    bool good = ParseAddress(entry.substr(0, dash), &first);
    if (dash == std::string::npos) {
      last = first;
    } else {
      good = good && ParseAddress(entry.substr(dash + 1), &last);
    }
    if (!good) {
      *error = "'" + entry + "' is neither an address (1:5, 1:5g) nor a range (1:1-1:32)";
      return false;
    }
    if (last.number < first.number) {
      *error = "'" + entry + "': the range ends before it starts";
      return false;
    }
    const bool g = first.g || last.g;
    for (unsigned n = first.number; n <= last.number; ++n) {
      // A range across networks passes node numbers no unit can have. Each
      // variant of an address is asked: 1:2 and 1:2g are different units.
      if (n % 256 > kMaxNode || !seen.insert({n, g}).second) continue;
      addresses->push_back(std::to_string(n / 256) + ":" + std::to_string(n % 256) +
                           (g ? "g" : ""));
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace poll
