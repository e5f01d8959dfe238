// The script language: one command a line, '#' starts a comment.
//   open [PORT]                        OpenChannel and InitChannel
//   unit ADDRESS                       InitUnit, waits for the unit's answer
//   read ADDRESS POINT TYPE [FLAGS]
//   write ADDRESS POINT TYPE VALUE [FLAGS]
//   status ADDRESS                     StatusUnit
//   point ADDRESS POINT                the driver's text of the point
//   stats [reset]
//   stopunit ADDRESS
//   flush                              gives back every waiting request
//   wait MS                            host time passes
//   sync                               waits for the requests sent with '&'
//   close
// unit, read, write and status wait for their completion unless the line
// ends in '&'. A VALUE with blanks is written in double quotes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "points/points.h"
#include "points/unit_types.h"
#include "points/values.h"

namespace poll {

enum class ScriptOp {
  Open,
  Unit,
  Read,
  Write,
  Status,
  Point,
  Stats,
  StopUnit,
  Flush,
  Wait,
  Sync,
  Close
};

struct ScriptCommand {
  ScriptOp op = ScriptOp::Sync;
  int line = 0;
  std::string address;  // unit address text
  Point point;
  std::string pointText;
  ValueType type;
  std::string value;  // write
  uint8_t flags = 0;
  uint32_t ms = 0;     // wait
  bool reset = false;  // stats
  std::string port;    // open; "" = the --port of the command line
  bool async = false;  // line ended in '&'
};

const char* OpName(ScriptOp op);

// Splits a line into words: blanks separate, double quotes group (a backslash
// escapes a quote or a backslash inside), "#" outside quotes ends the line.
struct Word {
  std::string text;
  bool quoted = false;
};
std::optional<std::vector<Word>> SplitWords(const std::string& line, std::string* error);

// One line: nothing for a blank or comment line; error set when it does not
// parse.
std::optional<ScriptCommand> ParseScriptLine(const std::string& line, int lineNumber,
                                             const UnitTypes* types, std::string* error);

}  // namespace poll
