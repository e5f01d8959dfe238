// Command 14: the channel's statistics record as one block, with the reset
// that clears the head and the counters but keeps the names.
#include "diag/statistics.h"

#include <cstddef>
#include <cstring>

#include "platform/completion.h"

void CopyStatistics(DCB* request, ChannelState* ch) {
  if (!AreaHolds(request, sizeof(StatisticsRecord))) {
    // The host's area cannot take the record: nothing is copied or reset.
    request->result = kResultUnsupported;
    CompleteRequest(request);
    return;
  }
  std::memcpy(request->data, &ch->statistics, sizeof(StatisticsRecord));
  if (request->unit != 0) {
    std::memset(&ch->statistics, 0, offsetof(StatisticsRecord, names));
  }
  CompleteRequest(request);
}
