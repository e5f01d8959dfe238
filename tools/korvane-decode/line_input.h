// The text inputs of korvane-decode, a line at a time: hex lines as any tool
// prints them (with or without blanks, after offsets as in dumps), korvane-poll's trace (--trace,
// --trace-file, text or JSON) and korvane-sim's frame log (--log).
#pragma once

#include <korvane_decode/describe.h>
#include <korvane_decode/frame.h>

#include <string>
#include <vector>

struct LineFrame {
  std::string stamp;  // the line's own time stamp, if it has one
  korvane_decode::Capture capture;
  korvane_decode::Bytes raw;
  // A frame from the driver's debug output, which shows received frames
  // undoubled.
  bool fromTrace = false;
};

class LineInput {
 public:
  // The frames that this line completes.
  std::vector<LineFrame> Add(const std::string& line);
  // What is left at the end of the input.
  std::vector<LineFrame> Finish();
  // Why the last line cannot be read, when it looks like hex and is not.
  const std::string& problem() const { return problem_; }
  // Lines read as hex, a trace or a frame log so far.
  size_t recognised() const { return recognised_; }

 private:
  // Lines of bare hex are one byte stream, which may split frames anywhere.
  korvane_decode::FrameCutter stream_;
  std::string problem_;
  size_t recognised_ = 0;
  bool inDump_ = false;  // lines with offsets came
};
