// Library attach and detach, and the port library's user count that command
// 22 lowers. The port library is opened once per process, on the first
// attach, and released only when the host asks for it.
#include "entry/driver_entry.h"
#include "entry/entry_commands.h"
#include "platform/system.h"
#include "records/host/hostcomm.h"

namespace {
int16_t attachCount;
int16_t portLibraryUsers;
}  // namespace

bool LibraryAttach() {
  const int16_t before = attachCount;
  ++attachCount;
  if (before > 0) return true;
  if (PortLibraryOpen(0, 0, 0, 0, 0) == 0) {
    ShowMessage("Cannot find serial drivers\n", "Error");
    return false;
  }
  ++portLibraryUsers;
  return true;
}

void LibraryDetach() { --attachCount; }

void ReleasePortLibrary(DCB*) {
  const int16_t before = portLibraryUsers;
  --portLibraryUsers;
  if (before > 0) PortLibraryClose();
}
