// Load and unload on Linux: the host calls these right after dlopen and right
// before dlclose, in place of DllMain.
#include "entry/driver_entry.h"
#include "platform/export.h"

extern "C" KORVANE_EXPORT int DriverLibraryAttach(void) { return LibraryAttach() ? 1 : 0; }

extern "C" KORVANE_EXPORT void DriverLibraryDetach(void) { LibraryDetach(); }

namespace {
// Driver lives in the static core, and a static archive gives the linker only
// what something refers to: this reference takes the entry into the library.
[[gnu::used]] void (*const keepDriver)(DCB*) = &Driver;
}  // namespace
