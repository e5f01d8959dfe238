#include "output/trace_sink.h"

#include <cerrno>
#include <cstring>

#include "output/debug_output.h"

namespace poll {

std::unique_ptr<TraceSink> TraceSink::Open(const std::string& file, Format format,
                                           std::ostream& err, std::string* error,
                                           const korvane_decode::ParameterTable* table) {
  if (file.empty()) return std::unique_ptr<TraceSink>(new TraceSink(err, format, table));
  auto stream = std::make_unique<std::ofstream>(file, std::ios::out | std::ios::app);
  if (!*stream) {
    *error = "trace file " + file + ": " + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<TraceSink> sink(new TraceSink(*stream, format, table));
  sink->file_ = std::move(stream);
  return sink;
}

void TraceSink::Write(const std::string& time, const std::string& text,
                      const std::vector<uint8_t>& data) {
  // Sent frames come as on the line, received ones undoubled.
  std::string decoded;
  if (data.size() >= 2 && data[0] == korvane_decode::kDle &&
      data[1] == korvane_decode::kStartCode) {
    decoded = describer_.Describe(korvane_decode::DecodeTraceFrame(data));
  }
  std::string line;
  if (format_ == Format::Json) {
    line =
        DebugRecord(time, text, data, decoded).dump(-1, ' ', false, Json::error_handler_t::replace);
  } else {
    line = DebugTextLine(time, text, data, decoded);
  }
  if (divert_) {
    divert_(line);
    return;
  }
  *out_ << line << '\n';
  out_->flush();
}

bool TraceSink::Divert(std::function<void(const std::string&)> fn) {
  if (file_) return false;
  divert_ = std::move(fn);
  return true;
}

}  // namespace poll
