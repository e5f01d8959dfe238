// Completion of a request: the one way a request leaves the driver finished.
#include "platform/completion.h"

#include "platform/host_services.h"
#include "records/host/hostcomm.h"

namespace {

#pragma pack(push, 1)
// Translation of driver results into host codes: 6-byte pairs ended by a pair
// whose driver result has all bits set.
struct ResultPair {
  int32_t driverResult;
  int16_t hostCode;
};
#pragma pack(pop)
static_assert(sizeof(ResultPair) == 6);

constexpr int32_t kResultMapEnd = -1;

// No translations: every failure reaches the host as 8200 and is noted with
// the port library.
const ResultPair resultMap[] = {{kResultMapEnd, 0}};

const ResultPair* FindResult(int32_t result) {
  for (const ResultPair* pair = resultMap; pair->driverResult != kResultMapEnd; ++pair) {
    if (pair->driverResult == result) return pair;
  }
  return nullptr;
}

}  // namespace

void CompleteRequest(DCB* request) {
  request->hostResult = kHostOk;
  request->auxResult = 0;
  if (request->result != kResultOk) {
    const ResultPair* pair = FindResult(request->result);
    if (pair != nullptr) {
      request->hostResult = pair->hostCode;
    } else {
      request->hostResult = kHostError;
      NoteDriverError(request);
    }
  }
  request->elapsed = static_cast<uint32_t>(TimeElapsed(static_cast<int32_t>(request->elapsed)));
  // The host may reuse the block as soon as busy is 0, so the completion
  // function is taken from it before.
  CompletionFunction onComplete = request->onComplete;
  request->busy = 0;
  if (onComplete != nullptr) onComplete(request);
}

void CompleteWithResult(DCB* request, int32_t result) {
  request->result = result;
  CompleteRequest(request);
}
