// The control channel's commands and answers.
#include <gtest/gtest.h>

#include "sim_fixture.h"

using namespace korvane_sim;

namespace {

// Sends control commands as text to one simulated line and compares the answers. The cases share
// that line, so earlier ones leave their mark on later ones and their order matters.
TEST(SimControl, CommandsAndAnswers) {
  SimLine line;
  struct Case {
    const char* command;
    const char* answer;  // exact, or the start when it ends in '*'
  };
  // The refused probability 1.5 leaves the earlier 0.5 in force, which is what "faults" then
  // lists. The first "get" has to come before the "set" that replaces 21.50.
  const Case cases[] = {
      {"get 1:5 12.0.0", "1:5 12.0.0 = 21.50 [00 00 00 00 B0 02 00 00]\n"},
      {"set 1:5 12.0.0 -3.25", "ok 1:5 12.0.0 = -3.25\n"},
      {"set 1:5 3.0.0 \"Main hall\"", "ok 1:5 3.0.0 = \"Main hall\"\n"},
      {"set 1:5 3.0.1 23:59", "ok 1:5 3.0.1 = 23:59\n"},
      {"set 1:5 12.0.1 off", "ok 1:5 12.0.1 = off\n"},
      {"set 1:5 12.0.1 lukewarm", "error: 'lukewarm' is not on or off\n"},
      {"set 1:5 12.9.0 1", "error: 1:5 defines no 12.9.0\n"},
      {"set 7:7 12.0.0 1", "error: no unit 7:7\n"},
      {"get 1:5 12.0", "error: get UNIT INDEX.GROUP.SUB\n"},
      {"alarm 1:5 12 0 1", "ok alarm event from 1:5\n"},
      {"alarm 1:5 12 0", "error: alarm UNIT INDEX GROUP SUB\n"},
      {"alarm 9:9 12 0 1", "error: no alarm event from 9:9 (no such unit, or silent)\n"},
      {"fault delay on 0.5", "ok fault delay on\n"},
      {"fault delay on 1.5", "error: probability between 0 and 1\n"},
      {"fault sneeze on", "error: fault NAME on|off [P]\n"},
      {"faults", "delay out on p=0.5 (seen 0, struck 0)\n"},
      {"units", "1:5 groups 2\n3:5g groups 1\n"},
      {"counters", "line: frames in 0*"},
      {"help", "commands:*"},
      {"dance", "error: unknown command 'dance' (try help)\n"},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    const std::string answer = line.sim.Command(c.command, line.now);
    const std::string expected = c.answer;
    // The blank command expects an empty string, on which back() must not be called.
    if (!expected.empty() && expected.back() == '*') {
      // The star is dropped from both lengths; an answer shorter than the prefix fails the
      // comparison.
      EXPECT_EQ(answer.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1))
          << c.command;
    } else {
      EXPECT_EQ(answer, expected) << c.command;
    }
  }
  // Of the three alarm commands one was valid, so one event is counted.
  EXPECT_EQ(line.sim.Counters({1, 5})->alarmsSent, 1u);
}

}  // namespace
