// The text form of a request's point (command 13), e.g. "001:002 AB1.3".
#include <cstdio>

#include "params/point_address.h"
#include "params/unit_types.h"
#include "platform/completion.h"
#include "records/channel_state.h"

namespace {
// The longest text is 30 characters: "255:255 ", a 15-character prefix, "256"
// and ".255". A data area of unstated length is taken to hold it with its
// terminator.
constexpr size_t kPointTextSize = 31;

// The bytes the text may take: a stated data length bounds it, as the host's
// area may be smaller than the longest text.
size_t TextRoom(const DCB* request) {
  if (request->dataLength == 0 || request->dataLength > kPointTextSize) return kPointTextSize;
  return request->dataLength;
}
}  // namespace

void FormatPointText(DCB* request, const ChannelState* ch) {
  if (ch == nullptr) {
    request->result = kResultBadChannel;
    CompleteRequest(request);
    return;
  }
  const UnitRecord* entry = UnitEntry(ch, request->unit);
  if (entry == nullptr) {
    request->result = kResultBadUnit;
    CompleteRequest(request);
    return;
  }
  if (request->data == nullptr) {
    request->result = kResultUnsupported;
    CompleteRequest(request);
    return;
  }

  char* text = reinterpret_cast<char*>(request->data);
  const size_t room = TextRoom(request);
  unsigned group = request->group + 1u;
  snprintf(text, room, "%03u:%03u ??%02u.%u", entry->network, entry->node, group,
           request->subIndex);
  const char* prefix = FindPrefix(request->index);
  if (prefix != nullptr) {
    snprintf(text, room, "%03u:%03u %s%u.%u", entry->network, entry->node, prefix, group,
             request->subIndex);
  }
  request->result = kResultOk;
  CompleteRequest(request);
}
