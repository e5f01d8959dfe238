#include "version_text.h"

namespace toolcli {

const char* PackageVersion() { return KORVANE_PACKAGE_VERSION; }

std::string VersionText(const std::string& tool) {
  // The first line in the "program (package) version" form that man page
  // generators read.
  return tool + " (korvane) " + PackageVersion() +
         "\nThe Korvane field-bus driver and its tools, version " + PackageVersion() + ".";
}

}  // namespace toolcli
