// Every test program runs in a working directory of its own process: CTest
// starts each test case as a separate process in the area's directory, and
// the files a case writes there (the trace log KorVane.LOG, korvane.dbf)
// must not meet those of a case running beside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  testing::InitGoogleTest(&argc, argv);
  const fs::path base = fs::current_path();
  const fs::path own = base / ("case_" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(own, ec);
  fs::create_directories(own);
  fs::current_path(own);
  const int rc = RUN_ALL_TESTS();
  fs::current_path(base);
  if (rc == 0) fs::remove_all(own, ec);  // a failed case keeps its files to look at
  return rc;
}
