// Load and unload on Windows. A refused attach makes LoadLibrary fail.
#include <windows.h>

#include "entry/library_load.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      return LibraryAttach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
      LibraryDetach();
      break;
    default:
      break;
  }
  return TRUE;
}
