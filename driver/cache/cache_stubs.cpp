// Placeholders until the cache and the unit commands land.
#include "cache/cache.h"
#include "channel/units.h"
#include "entry/driver_entry.h"

namespace {
void Unsupported(DCB* request) {
  request->result = 15;
  CompleteRequest(request);
}
}  // namespace

void EnterRequest(DCB* request) { Unsupported(request); }
void CompleteQueued(ChannelState*, DCB*, int32_t) {}
DCB* TakeCurrentWrite(CacheElement*, ChannelState*) { return nullptr; }
void CacheTimer(int16_t) {}
CacheElement* FindElement(ChannelState*, const PointAddress&) { return nullptr; }
void FreeCache(ChannelState*) {}
void ForgetRequest(ChannelState*, DCB*) {}

void InitUnit(DCB* request) { Unsupported(request); }
void ReadDCB(DCB* request) { Unsupported(request); }
void WriteDCB(DCB* request) { Unsupported(request); }
void StatusUnit(DCB* request) { Unsupported(request); }
void CancelDCB(DCB* request) { request->busy = 0; }
void StopUnit(DCB* request) { Unsupported(request); }
void ReleaseRequests(DCB* request) { Unsupported(request); }
