// StopUnit (command 10): takes a unit out of use, optionally telling it to
// drop its scan lists first. Its cache elements expire on their own.
#include "channel/request_commands.h"
#include "diag/trace.h"
#include "link/link.h"
#include "platform/completion.h"
#include "platform/system.h"

void StopUnit(DCB* request, ChannelState* ch) {
  WriteTrace("-> StopUnit");
  UnitRecord* unit = UnitEntry(ch, request->unit);
  if (unit != nullptr && (unit->flags & kUnitInUse) != 0) {
    if (ch->settings.scanListDeleteAtShutDown != 0) {
      SendScanListDelete(ch, unit->network, unit->node);
      // A negative setting would be a pause of weeks, or for ever (-1 is the
      // Win32 infinite wait): only a positive one pauses.
      if (ch->settings.sleepAtShutDown > 0)
        PauseThread(static_cast<uint32_t>(ch->settings.sleepAtShutDown));
    }
    unit->flags &= ~kUnitInUse;
  } else {
    request->result = kResultBadUnit;
  }
  CompleteRequest(request);
  WriteTrace("<- StopUnit");
}
