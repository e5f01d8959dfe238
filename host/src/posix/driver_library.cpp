// Loading a driver the way the host does: dlopen, attach, hand over the
// service callback, fetch the information block; and the reverse.
#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "hostcomm/host.h"
#include "log.h"
#include "ports.h"
#include "timers.h"

namespace hostcomm {
namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ProgramDirectory() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Whether code address a lies in the library that holds code address b.
bool SameObject(const void* a, const void* b) {
  Dl_info ia{}, ib{};
  if (::dladdr(a, &ia) == 0 || ::dladdr(b, &ib) == 0) return false;
  return ia.dli_fbase == ib.dli_fbase;
}

}  // namespace

std::unique_ptr<DriverLibrary> DriverLibrary::Load(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& text) -> std::unique_ptr<DriverLibrary> {
    if (error != nullptr) *error = text;
    return nullptr;
  };
  // dlopen searches the library path for a bare name; only a path with a
  // directory is checked here, so that its absence is named plainly.
  if (path.find('/') != std::string::npos && !Exists(path)) {
    return fail("driver " + path + ": no such file");
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    return fail("driver " + path + ": cannot be loaded: " + (why != nullptr ? why : "unknown"));
  }
  std::unique_ptr<DriverLibrary> lib(new DriverLibrary);
  using Attach = int (*)();
  auto driver = reinterpret_cast<void (*)(DCB*)>(::dlsym(handle, "Driver"));
  auto attach = reinterpret_cast<Attach>(::dlsym(handle, "DriverLibraryAttach"));
  auto detach = reinterpret_cast<void (*)()>(::dlsym(handle, "DriverLibraryDetach"));
  const char* missing = driver == nullptr   ? "Driver"
                        : attach == nullptr ? "DriverLibraryAttach"
                        : detach == nullptr ? "DriverLibraryDetach"
                                            : nullptr;
  if (missing != nullptr) {
    ::dlclose(handle);
    return fail("driver " + path + ": has no symbol " + missing);
  }
  if (attach() == 0) {
    detach();
    ::dlclose(handle);
    return fail("driver " + path + ": refused to load (DriverLibraryAttach answered 0)");
  }
  lib->handle_ = handle;
  lib->driver_ = driver;
  lib->detach_ = detach;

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
  detach_();
  // Timers and receive functions pointing into the library would be called
  // after it is gone.
  const void* code = reinterpret_cast<const void*>(driver_);
  DropTimers([&](TimerFunction fn) { return SameObject(reinterpret_cast<const void*>(fn), code); });
  DropReceivers(
      [&](ReceiveFunction fn) { return SameObject(reinterpret_cast<const void*>(fn), code); });
  ::dlclose(handle_);
}

void DriverLibrary::Call(DCB* request) const { driver_(request); }

std::string DefaultDriverPath() {
  const std::string dir = ProgramDirectory();
  for (const char* relative : {"/", "/../driver/", "/../../driver/"}) {
    const std::string candidate = dir + relative + KORVANE_DRIVER_FILE;
    if (!Exists(candidate)) continue;
    char resolved[PATH_MAX];
    return ::realpath(candidate.c_str(), resolved) != nullptr ? resolved : candidate;
  }
  return dir + "/" + KORVANE_DRIVER_FILE;
}

}  // namespace hostcomm
