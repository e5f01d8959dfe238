// The version every tool reports: the package's, which is the driver's.
#pragma once

#include <string>

namespace toolcli {

// "2.6.0"
const char* PackageVersion();
// "korvane-poll (korvane) 2.6.0" and a line on what the package holds.
std::string VersionText(const std::string& tool);

}  // namespace toolcli
