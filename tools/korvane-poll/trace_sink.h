// Where the driver's debug texts go: standard error or --trace-file, never
// the data output.
#pragma once

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli.h"

namespace poll {

class TraceSink {
 public:
  // file "" = standard error. Nothing when the file cannot be opened.
  static std::unique_ptr<TraceSink> Open(const std::string& file, Format format, std::ostream& err,
                                         std::string* error);
  void Write(const std::string& time, const std::string& text, const std::vector<uint8_t>& data);

 private:
  TraceSink(std::ostream& out, Format format) : out_(&out), format_(format) {}
  std::unique_ptr<std::ofstream> file_;
  std::ostream* out_;
  Format format_;
};

}  // namespace poll
