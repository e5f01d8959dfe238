// Files the host serves from memory in place of the file system: the dBASE
// services open a table at such a path from its bytes, the configuration
// reader reads the file there from them.
#pragma once

#include <string>

#include "hostcomm/host.h"

namespace hostcomm {

// The bytes served at path ('\' and '/' alike), or null when none are.
const Bytes* MemoryFile(const std::string& path);
void ResetMemoryFiles();

}  // namespace hostcomm
