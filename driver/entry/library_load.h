// Library attach and detach (DllMain on Windows, DriverLibraryAttach and
// DriverLibraryDetach on Linux). Kept free of the host records: windows.h
// declares a DCB of its own, so the Windows load code sees only this.
#pragma once

// Returns false to refuse the load.
bool LibraryAttach();
void LibraryDetach();
