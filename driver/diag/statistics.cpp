// Command 14: the channel's statistics record as one block, with the reset
// that clears the head and the counters but keeps the names.
#include "diag/statistics.h"

#include <cstddef>
#include <cstring>

#include "platform/completion.h"

const char* const statisticNames[kStatisticCount] = {
    kStatisticNameTexts[0],  kStatisticNameTexts[1],  kStatisticNameTexts[2],
    kStatisticNameTexts[3],  kStatisticNameTexts[4],  kStatisticNameTexts[5],
    kStatisticNameTexts[6],  kStatisticNameTexts[7],  kStatisticNameTexts[8],
    kStatisticNameTexts[9],  kStatisticNameTexts[10], kStatisticNameTexts[11],
    kStatisticNameTexts[12], kStatisticNameTexts[13], kStatisticNameTexts[14],
    kStatisticNameTexts[15], kStatisticNameTexts[16], kStatisticNameTexts[17],
    kStatisticNameTexts[18], kStatisticNameTexts[19],
};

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
