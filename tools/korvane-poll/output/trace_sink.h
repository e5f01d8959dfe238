// Where the driver's debug texts go: standard error or --trace-file, never
// the data output.
#pragma once

#include <korvane_decode/describe.h>

#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace poll {

class TraceSink {
 public:
  // file "" = standard error. Nothing when the file cannot be opened.
  // table: for the point texts and values of the frames described.
  static std::unique_ptr<TraceSink> Open(const std::string& file, Format format, std::ostream& err,
                                         std::string* error,
                                         const korvane_decode::ParameterTable* table = nullptr);
  // A debug text; the frame its data hold, if they hold one, described.
  void Write(const std::string& time, const std::string& text, const std::vector<uint8_t>& data);
  // While the watch screen owns the terminal, the lines meant for standard
  // error go to fn instead (nullptr: back to standard error). A trace file
  // keeps its lines. False when there is a file.
  bool Divert(std::function<void(const std::string&)> fn);

 private:
  TraceSink(std::ostream& out, Format format, const korvane_decode::ParameterTable* table)
      : out_(&out), format_(format), describer_(table) {}
  std::unique_ptr<std::ofstream> file_;
  std::ostream* out_;
  Format format_;
  korvane_decode::Describer describer_;
  std::function<void(const std::string&)> divert_;
};

}  // namespace poll
