#include "windows_fixture.h"

#include "hostcomm/win32_headers.h"

namespace windows_test {

std::string WindowsPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD n = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return n > 0 && n < sizeof full ? std::string(full, n) : path;
}

std::string SampleDatabase() { return WindowsPath(KORVANE_SAMPLE_DATABASE); }

std::string SampleDatabaseDirectory() {
  const std::string path = SampleDatabase();
  return path.substr(0, path.find_last_of('\\'));
}

bool ModuleLoaded(const char* name) { return ::GetModuleHandleA(name) != nullptr; }

}  // namespace windows_test
