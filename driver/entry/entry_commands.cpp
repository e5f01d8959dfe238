// Commands 0, 9, 15, 16 and 18: no logic of their own beyond moving a few
// words between the request and the driver.
#include "entry/entry_commands.h"

#include <cstdint>
#include <cstring>

#include "entry/driver_entry.h"
#include "platform/completion.h"
#include "platform/host_services.h"
#include "platform/system.h"

uint8_t* DataArea(DCB* request, uint16_t size) {
  return AreaHolds(request, size) ? request->data : nullptr;
}

namespace {
// A request without a data area, or with a stated size too small for what
// the command reads or writes, is answered as a command that cannot be
// carried out.
void RefuseDataArea(DCB* request) { CompleteWithResult(request, kResultUnsupported); }
}  // namespace

void HandOver(DCB* request) {
  const uint8_t* data = DataArea(request, sizeof(HostService));
  if (data == nullptr) {
    RefuseDataArea(request);
    return;
  }
  HostService service;
  std::memcpy(&service, data, sizeof service);
  SetHostService(service);
  CompleteRequest(request);
}

void PointSizeQuery(DCB* request) {
  uint8_t* data = DataArea(request, 3 * sizeof(int16_t));
  if (data == nullptr) {
    RefuseDataArea(request);
    return;
  }
  const int16_t sizes[3] = {request->bitCount,
                            static_cast<int16_t>(request->valueType == kValueTypeOnOff ? 16 : 1),
                            static_cast<int16_t>(request->valueType == kValueTypeOnOff ? 16 : 1)};
  std::memcpy(data, sizes, sizeof sizes);
  CompleteRequest(request);
}

void SetDebugOutput(DCB* request, ChannelState* ch) {
  // The host carries the debug function in the completion field of this
  // request; it is kept, never called as a completion.
  static_assert(sizeof(DebugFunction) == sizeof(CompletionFunction));
  std::memcpy(&ch->diag.debugHook, &request->onComplete, sizeof ch->diag.debugHook);
  ch->diag.traceMode = static_cast<uint8_t>(request->unit & 0xFF);
  request->busy = 0;
}

void HandOutDriverInfo(DCB* request) {
  // The data area receives the block's address, copied as an integer: the
  // area need not be aligned for a pointer.
  uint8_t* data = DataArea(request, sizeof(std::uintptr_t));
  if (data == nullptr) {
    RefuseDataArea(request);
    return;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(&driverInfo);
  std::memcpy(data, &address, sizeof address);
  CompleteRequest(request);
}

void BoardMessage(DCB* request) {
  ShowMessage("No card needed for serial driver\n", "Error");
  request->hostResult = kHostBoardMessage;
}
