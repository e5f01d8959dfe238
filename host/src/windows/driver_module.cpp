// Driver libraries over LoadLibrary: DllMain attaches the driver (and may
// refuse), FreeLibrary detaches it.
#include "driver_module.h"

#include "driver_imports.h"
#include "log.h"
#include "windows_api.h"

namespace hostcomm {
namespace {

// The unchanged-refcount flag makes this a mere question: without it each call would add a
// reference and FreeLibrary would no longer unload the module. Null for an address in no module.
HMODULE Owner(const void* code) {
  HMODULE owner = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  return ::GetModuleHandleExA(flags, static_cast<LPCSTR>(code), &owner) != 0 ? owner : nullptr;
}

}  // namespace

const char kPathSeparator = '\\';

// The caller's module is filled in only on success, and a library without the export is released
// again, so after false there is nothing to free.
bool LoadDriverModule(const std::string& path, DriverModule* module, std::string* problem) {
  // LoadLibrary searches the path for a bare name; only a path with a
  // directory is checked here, so that its absence is named plainly.
  if (path.find_first_of("\\/") != std::string::npos && !IsFile(path)) {
    *problem = "no such file";
    return false;
  }
  HMODULE handle = nullptr;
  {
    // The inner block takes the jump out of MessageBoxA as soon as LoadLibrary returns; from then
    // on the redirected imports do its work.
    const HostMessageBoxDuringLoad boxes;
    handle = ::LoadLibraryA(path.c_str());
  }
  if (handle == nullptr) {
    const DWORD why = ::GetLastError();
    *problem = why == ERROR_DLL_INIT_FAILED ? "refused to load (DllMain answered FALSE)"
                                            : "cannot be loaded: " + SystemErrorText(why);
    return false;
  }
  auto driver =
      reinterpret_cast<void (*)(DCB*)>(reinterpret_cast<void*>(::GetProcAddress(handle, "Driver")));
  if (driver == nullptr) {
    ::FreeLibrary(handle);
    *problem = "has no export Driver";
    return false;
  }
  // Not a reason to refuse the driver: it works without this, only its boxes and pauses are real
  // ones.
  if (!RedirectDriverImports(handle)) {
    Log("driver " + path + ": its message boxes and pauses stay the system's");
  }
  module->handle = handle;
  module->driver = driver;
  return true;
}

void FreeDriverModule(void* handle) { ::FreeLibrary(static_cast<HMODULE>(handle)); }

bool SameModule(const void* a, const void* b) {
  const HMODULE owner = Owner(a);
  // Without the null test two addresses outside every module would count as being in the same one.
  return owner != nullptr && owner == Owner(b);
}

bool IsFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ProgramDirectory() {
  char buffer[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  // A result as large as the buffer means that the path was cut off, so it is not used.
  if (n == 0 || n >= sizeof buffer) return ".";
  std::string path(buffer, n);
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string FullPath(const std::string& path) {
  char resolved[MAX_PATH];
  const DWORD n = ::GetFullPathNameA(path.c_str(), sizeof resolved, resolved, nullptr);
  // When the buffer is too small the call returns the size it needs, which is not below the
  // buffer's; the path is then returned as it came.
  return n > 0 && n < sizeof resolved ? std::string(resolved, n) : path;
}

}  // namespace hostcomm
