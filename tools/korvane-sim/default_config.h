// Where korvane-sim finds its configuration when none is named.
#pragma once

#include <filesystem>
#include <optional>

// examples/sim.json in the current directory, then in the program's folder
// and each folder above it, then in the source tree the program was built from.
std::optional<std::filesystem::path> FindDefaultConfig(const char* argv0);
