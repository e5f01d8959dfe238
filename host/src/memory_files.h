// Files the host serves from memory in place of the file system: the dBASE
// services open a table at such a path from its bytes, the configuration
// reader reads the file there from them.
#pragma once

#include <string>
#include <string_view>

#include "hostcomm/host.h"

namespace hostcomm {

// The bytes served at path ('\' and '/' alike), or null when none are. A
// path without a backslash is looked up as it stands, without a copy.
const Bytes* MemoryFile(std::string_view path);
void ResetMemoryFiles();

}  // namespace hostcomm
