// Loading and freeing a driver library, and finding files, the way the
// system does it (dlopen, LoadLibrary); what a host does with the loaded
// driver is the same everywhere (driver_library.cpp).
#pragma once

#include <string>

#include "host_records.h"
#include "hostcomm/host.h"

namespace hostcomm {

struct DriverModule {
  void* handle = nullptr;
  void (*driver)(DCB*) = nullptr;
  // The driver's own detach, for systems where the host calls it before
  // freeing the library; null where freeing the library detaches it.
  void (*detach)() = nullptr;
};

// Loads the library at path and attaches it; false and what went wrong, as a
// phrase that can follow "driver PATH: ", when it cannot be used.
bool LoadDriverModule(const std::string& path, DriverModule* module, std::string* problem);
void FreeDriverModule(void* handle);
// Whether code addresses a and b lie in the same loaded library.
bool SameModule(const void* a, const void* b);

extern const char kPathSeparator;
bool IsFile(const std::string& path);
// ProgramDirectory(), defined beside these, is part of the host API
// (hostcomm/host.h).
// The path made absolute and plain; path itself when that fails.
std::string FullPath(const std::string& path);

}  // namespace hostcomm
