// Where korvane-sim finds its configuration when none is named.
#pragma once

#include <filesystem>
#include <optional>

// examples/sim.json in the program's folder or a folder above it (the build
// tree keeps one beside the sample database), then in the current
// directory, then in the source tree the program was built from.
std::optional<std::filesystem::path> FindDefaultConfig(const char* argv0);
