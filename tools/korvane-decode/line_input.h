// The text inputs of korvane-decode, a line at a time: hex lines as any tool
// prints them, korvane-poll's trace (--trace, --trace-file, text or JSON) and
// korvane-sim's frame log (--log).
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

 private:
  // Lines of bare hex are one byte stream, which may split frames anywhere.
  korvane_decode::FrameCutter stream_;
};
