// Runs korvane-poll (or another program) as a child process: on pipes, or on
// a pseudo-terminal for the watch mode.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
  int exitCode = -1;  // -1: did not exit normally
  std::string out;
  std::string err;  // empty on a pseudo-terminal, where both streams meet in out
};

// Runs path with args, feeding input on standard input.
ToolRun RunTool(const std::string& path, const std::vector<std::string>& args,
                const std::string& input = "");
// Runs it on a pseudo-terminal of the given size; standard input is the
// terminal too, and is left alone.
ToolRun RunOnTerminal(const std::string& path, const std::vector<std::string>& args,
                      unsigned short rows = 40, unsigned short columns = 120);

// A background process on a pipe: started, ended by SIGTERM on destruction
// unless stopped before.
class Background {
 public:
  Background(const std::string& path, const std::vector<std::string>& args);
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  // Reads standard output until a whole line containing text has come;
  // false when the output ended first. seen: everything read so far.
  bool WaitForLine(const std::string& text, std::string* seen = nullptr);
  // Sends the signal and reads the output to its end: the exit code and all
  // of standard output.
  ToolRun Stop(int signal);

 private:
  int pid_ = -1;
  int out_ = -1;
  std::string buffer_;
};
