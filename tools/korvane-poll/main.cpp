// korvane-poll: reads and writes points of Korvane controllers through the
// driver library, as an I/O server does.
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "cli/cli.h"
#include "cli/exit_codes.h"
#include "korvane_input_file/input_file.h"
#include "modes/modes.h"
#include "output/output.h"
#include "parameter_set/parameter_set_commands.h"
#include "session/session.h"

int main(int argc, char** argv) {
  using namespace poll;
  std::vector<std::string> args(argv + 1, argv + argc);
  ParseOutcome parsed = ParseCommandLine(args);
  if (auto exit = toolcli::Finish(parsed.result, "korvane-poll", std::cout, std::cerr)) {
    return *exit;
  }
  const Options& options = *parsed.options;
  std::ifstream scriptFile;
  if (options.script && *options.script != "-") {
    const std::string problem =
        korvane_input::InputFileProblem(*options.script, korvane_input::kTextFileLimit);
    if (!problem.empty()) {
      std::cerr << "korvane-poll: script " << problem << "\n";
      return kExitUsage;
    }
    scriptFile.open(*options.script);
    if (!scriptFile) {
      std::cerr << "korvane-poll: script " << *options.script << ": cannot be read\n";
      return kExitUsage;
    }
  }

  InstallSignalHandlers();
  // A dump's document may take standard output: its other results go to
  // standard error then.
  const bool documentOut = options.parameterSet &&
                           options.parameterSet->kind == ParameterSetCommand::Kind::Dump &&
                           options.parameterSet->output.empty();
  Output output(options.format, documentOut ? std::cerr : std::cout, &std::cerr);
  Session session(options, output, std::cerr);
  int exit = session.Setup();
  if (exit != kExitOk) return exit;

  if (options.parameterSet) {
    return options.parameterSet->kind == ParameterSetCommand::Kind::Dump
               ? RunDump(options, session, output, std::cout)
               : RunRestore(options, session, output, std::cout);
  }

  if (options.script) {
    return RunScript(options, session, output, *options.script == "-" ? std::cin : scriptFile);
  }
  if (!options.scanList.empty()) return RunScan(options, session, output);
  if (options.watch) {
    return RunWatch(options, session, output, ::isatty(STDOUT_FILENO) == 1);
  }
  return RunOnce(options, session, output);
}
