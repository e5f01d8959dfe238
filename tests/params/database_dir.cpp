#include "database_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A directory of its own under the temporary one, created here and by no
// other process.
fs::path FreshDirectory(const std::string& name) {
  std::random_device seed;
  std::mt19937 random(seed());
  for (;;) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
    fs::path dir = fs::temp_directory_path() / ("korvane-" + name + "-" + suffix);
    std::error_code ec;
    if (fs::create_directory(dir, ec)) return dir;
    if (ec) std::abort();
  }
}

#ifdef _WIN32

// One argument as the C runtime's command-line parser reads it back:
// backslashes are literal except before a double quote.
std::string Quote(const std::string& argument) {
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// The tool's path as the build names it, on the drive the test runs from.
std::string ToolPath() {
  std::string path = KORVANE_DBF_TOOL;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

int Run(const std::vector<std::string>& arguments, std::string* output) {
  std::string command = Quote(ToolPath());
  for (const std::string& a : arguments) command += " " + Quote(a);
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    return -1;
  }
  char buffer[512];
  DWORD n = 0;
  std::string text;
  while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(readEnd);
  // The tool writes Windows text lines; the tests look for Linux ones.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') *output += text[i];
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return static_cast<int>(status);
}

#else

std::string Quote(const std::string& argument) {
  std::string out = "'";
  for (char c : argument) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

int Run(const std::vector<std::string>& arguments, std::string* output) {
  std::string command = Quote(KORVANE_DBF_TOOL);
  for (const std::string& a : arguments) command += " " + Quote(a);
  command += " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif

}  // namespace

DatabaseDir::DatabaseDir(const std::string& name, size_t exactLength)
    : root_(FreshDirectory(name)) {
  fs::path dir = root_;
  if (exactLength > 0) {
    // Nested directories of at most 100 characters each, the last one making
    // up the exact length; no step leaves room for a separator alone.
    while (dir.string().size() + 1 < exactLength) {
      size_t remaining = exactLength - dir.string().size();  // with the separator
      size_t segment = remaining - 1;
      if (segment > 100) segment = remaining - 101 == 1 ? 99 : 100;
      dir /= std::string(segment, 'd');
    }
    fs::create_directories(dir);
  }
  path_ = dir.string();
}

DatabaseDir::~DatabaseDir() {
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

bool DatabaseDir::Write(const std::string& description, std::string* messages) {
  fs::path text = root_ / "korvane.txt";
  std::ofstream(text) << description;
  std::string output;
  const int status = RunTool({"write", text.string(), "-o", path_ + "/korvane.dbf"}, &output);
  if (messages != nullptr) *messages = output;
  return status == 0;
}

int RunTool(const std::vector<std::string>& arguments, std::string* output) {
  output->clear();
  return Run(arguments, output);
}
