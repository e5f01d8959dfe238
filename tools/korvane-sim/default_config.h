// Where korvane-sim finds its configuration when none is named.
#pragma once

#include <filesystem>
#include <optional>

// The example sim.json that comes with the program, looked up relative to
// it: installed in ../share/korvane/examples, in the build tree beside the
// sample database; else examples/sim.json in the current directory (a
// source checkout). No path of the build or source tree is compiled in.
std::optional<std::filesystem::path> FindDefaultConfig();
