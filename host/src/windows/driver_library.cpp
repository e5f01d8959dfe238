// Loading a driver the way a Windows host does: LoadLibrary (DllMain attaches
// it and may refuse), hand over the service callback, fetch the information
// block; and the reverse, FreeLibrary detaching it.
#include <cstring>

#include "driver_imports.h"
#include "hostcomm/host.h"
#include "log.h"
#include "ports.h"
#include "timers.h"
#include "windows_api.h"

namespace hostcomm {
namespace {

bool Exists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string ProgramDirectory() {
  char buffer[MAX_PATH];
  const DWORD n = ::GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  if (n == 0 || n >= sizeof buffer) return ".";
  std::string path(buffer, n);
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Whether code address a lies in the module loaded at handle.
bool InModule(const void* a, HMODULE handle) {
  HMODULE owner = nullptr;
  const DWORD flags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  return ::GetModuleHandleExA(flags, static_cast<LPCSTR>(a), &owner) != 0 && owner == handle;
}

}  // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& text) -> std::unique_ptr<DriverLibrary> {
    if (error != nullptr) *error = text;
    return nullptr;
  };
  // LoadLibrary searches the path for a bare name; only a path with a
  // directory is checked here, so that its absence is named plainly.
  if (path.find_first_of("\\/") != std::string::npos && !Exists(path)) {
    return fail("driver " + path + ": no such file");
  }
  HMODULE module = nullptr;
  {
    const HostMessageBoxDuringLoad boxes;
    module = ::LoadLibraryA(path.c_str());
  }
  if (module == nullptr) {
    const DWORD why = ::GetLastError();
    if (why == ERROR_DLL_INIT_FAILED) {
      return fail("driver " + path + ": refused to load (DllMain answered FALSE)");
    }
    return fail("driver " + path + ": cannot be loaded: " + SystemErrorText(why));
  }
  auto driver =
      reinterpret_cast<void (*)(DCB*)>(reinterpret_cast<void*>(::GetProcAddress(module, "Driver")));
  if (driver == nullptr) {
    ::FreeLibrary(module);
    return fail("driver " + path + ": has no export Driver");
  }
  if (!RedirectDriverImports(module)) {
    Log("driver " + path + ": its message boxes and pauses stay the system's");
  }
  std::unique_ptr<DriverLibrary> lib(new DriverLibrary);
  lib->handle_ = module;
  lib->driver_ = driver;

  Request handOver(kCmdHandOver, 0, sizeof(HostService));
  const HostService service = ServiceFunction();
  std::memcpy(handOver.data.data(), &service, sizeof service);
  lib->Call(&handOver.dcb);

  Request info(kCmdDriverInfo, 0, sizeof(const DriverInfo*));
  lib->Call(&info.dcb);
  std::memcpy(&lib->info_, info.data.data(), sizeof lib->info_);
  if (lib->info_ == nullptr) Log("driver " + path + ": gave no information block");
  return lib;
}

DriverLibrary::~DriverLibrary() {
  if (handle_ == nullptr) return;
  auto module = static_cast<HMODULE>(handle_);
  // Timers and receive functions pointing into the library would be called
  // after it is gone.
  DropTimers([&](TimerFunction fn) { return InModule(reinterpret_cast<const void*>(fn), module); });
  DropReceivers(
      [&](ReceiveFunction fn) { return InModule(reinterpret_cast<const void*>(fn), module); });
  ::FreeLibrary(module);
}

void DriverLibrary::Call(DCB* request) const { driver_(request); }

std::string DefaultDriverPath() {
  const std::string dir = ProgramDirectory();
  for (const char* relative : {"\\", "\\..\\driver\\", "\\..\\..\\driver\\"}) {
    const std::string candidate = dir + relative + KORVANE_DRIVER_FILE;
    if (!Exists(candidate)) continue;
    char resolved[MAX_PATH];
    const DWORD n = ::GetFullPathNameA(candidate.c_str(), sizeof resolved, resolved, nullptr);
    return n > 0 && n < sizeof resolved ? std::string(resolved, n) : candidate;
  }
  return dir + "\\" + KORVANE_DRIVER_FILE;
}

}  // namespace hostcomm
