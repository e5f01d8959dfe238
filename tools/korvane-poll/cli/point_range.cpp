#include "cli/point_range.h"

#include <cctype>

namespace poll {
namespace {

constexpr unsigned long kMaxSub = 255;

// The text up to the sub-index and the sub-index itself: "SP1." and 5.
bool SplitSub(const std::string& point, std::string* head, unsigned long* sub) {
  const size_t dot = point.rfind('.');
  if (dot == std::string::npos || dot + 1 == point.size() || point.size() - dot > 4) return false;
  for (size_t i = dot + 1; i < point.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(point[i]))) return false;
  }
  *head = point.substr(0, dot + 1);
  *sub = std::stoul(point.substr(dot + 1));
  return *sub <= kMaxSub;
}

}  // namespace

bool ExpandPointRange(const std::string& text, std::vector<std::string>* points,
                      std::string* error) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) {
    points->push_back(text);
    return true;
  }
  std::string firstHead;
  std::string lastHead;
  unsigned long first = 0;
  unsigned long last = 0;
  if (!SplitSub(text.substr(0, dash), &firstHead, &first) ||
      !SplitSub(text.substr(dash + 1), &lastHead, &last) || firstHead != lastHead) {
    *error = "'" + text +
             "' is no range of points: both ends name the same block and differ "
             "in the sub-index only (SP1.0-SP1.5)";
    return false;
  }
  if (last < first) {
    *error = "'" + text + "': the range ends before it starts";
    return false;
  }
  for (unsigned long sub = first; sub <= last; ++sub) {
    points->push_back(firstHead + std::to_string(sub));
  }
  return true;
}

}  // namespace poll
