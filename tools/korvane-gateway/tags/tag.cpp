#include "tags/tag.h"

namespace gateway {

bool IsNumeric(const poll::ValueType& type) {
  using poll::ValueKind;
  return type.kind == ValueKind::Digital || type.kind == ValueKind::Int ||
         type.kind == ValueKind::Long || type.kind == ValueKind::Real ||
         type.kind == ValueKind::Number;
}

}  // namespace gateway
