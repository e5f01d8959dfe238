// The library's one entry: every request of the host passes here. Requests
// that need a channel are stamped and checked before any handler sees them.
#include "entry/driver_entry.h"

#include "channel/channel.h"
#include "channel/request_commands.h"
#include "diag/statistics.h"
#include "entry/entry_commands.h"
#include "entry/entry_rules.h"
#include "params/point_address.h"
#include "platform/completion.h"
#include "platform/export.h"
#include "platform/host_services.h"
#include "transaction/transaction.h"

namespace {

// Commands that are carried out without a channel check.
void CarryOutAtOnce(DCB* request) {
  switch (request->commandCode) {
    case kCmdHandOver:
      HandOver(request);
      break;
    case kCmdOpenChannel:
      OpenChannel(request);
      break;
    case kCmdPointText:
      // Without the channel check and time stamp of the channel's commands,
      // but about a unit of the request's channel: null when it is closed.
      FormatPointText(request, ChannelOf(request->channel));
      break;
    case kCmdDriverInfo:
      HandOutDriverInfo(request);
      break;
    case kCmdBoardMessage:
      BoardMessage(request);
      break;
    case kCmdNothing:
      break;
    case kCmdReleasePortLibrary:
      ReleasePortLibrary(request);
      break;
    default:
      break;
  }
}

void CarryOutOnChannel(DCB* request, ChannelState* ch) {
  switch (request->commandCode) {
    case kCmdInitChannel:
      InitChannel(request, ch);
      break;
    case kCmdInitUnit:
      InitUnit(request, ch);
      break;
    case kCmdRead:
    case kCmdRead20:
      ReadDCB(request, ch);
      break;
    case kCmdWrite:
    case kCmdWrite21:
      WriteDCB(request, ch);
      break;
    case kCmdCancel:
      CancelDCB(request, ch);
      break;
    case kCmdCpu:
      Cpu(ch);
      request->busy = 0;
      break;
    case kCmdPointSize:
      PointSizeQuery(request);
      break;
    case kCmdStopUnit:
      StopUnit(request, ch);
      break;
    case kCmdFlush:
      ReleaseRequests(request, ch);
      break;
    case kCmdCloseChannel:
      CloseChannel(request, ch);
      break;
    case kCmdStatistics:
      CopyStatistics(request, ch);
      break;
    case kCmdDebugOutput:
      SetDebugOutput(request, ch);
      break;
    case kCmdStatusUnit:
      StatusUnit(request, ch);
      break;
    default:  // 6, and every code outside 0..22
      CompleteWithResult(request, kResultUnsupported);
      break;
  }
}

}  // namespace

extern "C" KORVANE_EXPORT void Driver(DCB* request) {
  if (request == nullptr) return;
  if (ClearsResultAtEntry(driverInfo, request->commandCode)) {
    request->result = kResultOk;
    request->hostResult = kHostOk;
    request->auxResult = 0;
  }
  request->busy = 1;

  if (NeedsNoChannel(request->commandCode)) {
    CarryOutAtOnce(request);
    return;
  }

  request->elapsed = static_cast<uint32_t>(TimeNow());
  ChannelState* ch = ChannelOf(request->channel);
  if (ch == nullptr) {
    CompleteWithResult(request, kResultBadChannel);
    return;
  }
  CarryOutOnChannel(request, ch);
}
