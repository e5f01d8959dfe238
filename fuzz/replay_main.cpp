// Reruns saved inputs through a fuzz target without libFuzzer, under the
// same sanitizers:
//   replay FILE|DIRECTORY...
//   replay --isolation FILE|DIRECTORY...
// With --isolation every input runs twice, in file order and then in the
// reverse order, and must leave the same digest of what it made the driver
// do both times: no input sees what the ones before it left behind, so a
// crash found in a campaign reproduces when its input is replayed alone.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool Read(const std::filesystem::path& file, std::vector<uint8_t>* bytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "replay: cannot read %s\n", file.c_str());
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

uint64_t Run(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
  std::fprintf(stderr, "replay: %s (%zu bytes)\n", file.c_str(), bytes.size());
  fuzz::TakeInputDigest();
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return fuzz::TakeInputDigest();
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool isolation = argc > 1 && std::strcmp(argv[1], "--isolation") == 0;
  if (isolation) ++first;
  if (argc <= first) {
    std::fprintf(stderr, "usage: %s [--isolation] FILE|DIRECTORY...\n", argv[0]);
    return 2;
  }
  std::vector<std::filesystem::path> files;
  for (int i = first; i < argc; ++i) {
    const std::filesystem::path arg(argv[i]);
    if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> found;
      for (const auto& e : std::filesystem::directory_iterator(arg)) {
        if (e.is_regular_file()) found.push_back(e.path());
      }
      std::sort(found.begin(), found.end());
      files.insert(files.end(), found.begin(), found.end());
    } else {
      files.push_back(arg);
    }
  }
  bool ok = true;
  std::vector<std::vector<uint8_t>> inputs(files.size());
  std::vector<uint64_t> digests(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!Read(files[i], &inputs[i])) {
      ok = false;
      continue;
    }
    digests[i] = Run(files[i], inputs[i]);
  }
  size_t differing = 0;
  if (isolation) {
    for (size_t i = files.size(); i-- > 0;) {
      const uint64_t again = Run(files[i], inputs[i]);
      if (again != digests[i]) {
        std::fprintf(stderr,
                     "replay: %s does not do the same after other inputs (%016" PRIx64
                     " then %016" PRIx64 ")\n",
                     files[i].c_str(), digests[i], again);
        ++differing;
      }
    }
  }
  std::printf("%s: %zu inputs replayed%s\n", argv[0], files.size(),
              isolation ? (differing == 0 ? ", each the same alone and after the others"
                                          : ", some NOT the same after other inputs")
                        : "");
  return ok && differing == 0 ? 0 : 1;
}
