// Driver libraries over dlopen: the host attaches the driver itself, and
// detaches it before dlclose.
#include "driver_module.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hostcomm {

const char kPathSeparator = '/';

bool LoadDriverModule(const std::string& path, DriverModule* module, std::string* problem) {
  // dlopen searches the library path for a bare name; only a path with a
  // directory is checked here, so that its absence is named plainly.
  if (path.find('/') != std::string::npos && !IsFile(path)) {
    *problem = "no such file";
    return false;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = ::dlerror();
    *problem = std::string("cannot be loaded: ") + (why != nullptr ? why : "unknown");
    return false;
  }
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
    *problem = std::string("has no symbol ") + missing;
    return false;
  }
  if (attach() == 0) {
    detach();
    ::dlclose(handle);
    *problem = "refused to load (DriverLibraryAttach answered 0)";
    return false;
  }
  module->handle = handle;
  module->driver = driver;
  module->detach = detach;
  return true;
}

void FreeDriverModule(void* handle) { ::dlclose(handle); }

bool SameModule(const void* a, const void* b) {
  Dl_info ia{}, ib{};
  if (::dladdr(a, &ia) == 0 || ::dladdr(b, &ib) == 0) return false;
  return ia.dli_fbase == ib.dli_fbase;
}

bool IsFile(const std::string& path) {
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

std::string FullPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) != nullptr ? resolved : path;
}

}  // namespace hostcomm
