// Files that come with the programs: looked up relative to the running
// program, never at a path of the tree the programs were built in, so that
// the same binary works installed (bin/ beside share/korvane/) and where the
// build left it (build/<preset>/tools/<tool>/ below build/<preset>/examples/).
#include <string>
#include <vector>

#include "driver_module.h"
#include "hostcomm/host.h"

namespace hostcomm {

std::vector<std::string> SampleFileCandidates(const std::string& name) {
  const std::string dir = ProgramDirectory();
  return {
      dir + "/" + name,                            // beside the program (the Windows zip)
      dir + "/../share/korvane/examples/" + name,  // installed
      dir + "/../examples/" + name,                // build/win32/bin
      dir + "/../../examples/" + name,             // build/<preset>/tools/<tool>, tests/<area>
  };
}

std::string FindSampleFile(const std::string& name) {
  for (const std::string& candidate : SampleFileCandidates(name)) {
    if (IsFile(candidate)) return FullPath(candidate);
  }
  return "";
}

}  // namespace hostcomm
