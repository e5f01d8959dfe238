// korvane-dbf: writes the driver's unit-type database (korvane.dbf) from a
// readable description and dumps an existing database in the same form.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "dbf_file.h"
#include "description.h"
#include "korvane_input_file/input_file.h"

namespace {

using namespace korvane_dbf;

constexpr const char* kDescription =
    R"(Writes the unit-type database that the Korvane driver loads from the host's
program directory (korvane.dbf, character fields UNIT_TYPE and TEMPLATE), or
prints an existing one as a description.)";

constexpr const char* kWriteText =
    "Reads DESCRIPTION (\"-\" for standard input) and writes DATABASE.dbf,\n"
    "one record per row, in the order of the description.";

constexpr const char* kDumpText =
    "Prints DATABASE.dbf as a description, in file order, with each\n"
    "parameter's offset within its index's block and a summary of the\n"
    "indices. Writing the dump back gives the same records.";

constexpr const char* kFooter = R"(Description, one row per parameter ('#' starts a comment):
  INDEX SUB-INDEX DATA-TYPE TEXT-FORMAT [TEMPLATE]
    INDEX, SUB-INDEX  0..255, decimal or 0x-hexadecimal; the sub-indices of
                      an index run 0, 1, 2 ... without gaps
    DATA-TYPE         0..15, the raw record on the bus:
                      0 text (18 bytes)       1 attribute + value (8)
                      2 on/off (6)            3 attribute + value (5)
                      4 on/off (3)            5 attribute + value (3)
                      6 on/off (2)            7 no conversion (4)
                      8 no conversion (2)     9 time (5)
                      10-15 raw bytes (0)
    TEXT-FORMAT       0..15, the value as text: 0 plain text, 1 date,
                      2 time of day, 3 number or minutes by the value
                      encoding, 4-15 none
    TEMPLATE          the address template of the index, on the sub-index 0
                      row only (required there, "" for an empty one); its part
                      before the first "%" is the point prefix when it has
                      fewer than 16 characters. One word, or a text in double
                      quotes (\" and \\ inside) when it holds blanks or '#'.
  raw UNIT_TYPE [TEMPLATE]
    writes a UNIT_TYPE text exactly as given (for example 0x7F0C0213 or a
    text the driver does not read), with an optional TEMPLATE text.

Example:
  korvane-dbf write examples/korvane.txt -o korvane.dbf
  korvane-dbf dump korvane.dbf

Exit status: 0 success, 1 errors in the input or the files, 2 wrong usage.)";

int Usage(const std::string& problem) {
  std::cerr << toolcli::UsageErrorText("korvane-dbf", problem);
  return toolcli::kExitUsage;
}

int Write(const std::string& input, const std::string& output, bool strict, bool quiet) {
  std::ifstream file;
  std::istream* in = &std::cin;
  std::string source = input == "-" ? "<stdin>" : input;
  if (input != "-") {
    const std::string problem =
        korvane_input::InputFileProblem(input, korvane_input::kTextFileLimit);
    if (!problem.empty()) {
      std::cerr << "korvane-dbf: " << problem << "\n";
      return 1;
    }
    file.open(input);
    if (!file) {
      std::cerr << "korvane-dbf: cannot open " << input << "\n";
      return 1;
    }
    in = &file;
  }
  Description description = ParseDescription(*in);
  int errors = 0;
  int warnings = 0;
  for (const Diagnostic& d : description.diagnostics) {
    bool fatal = d.error || strict;
    if (!d.error && quiet && !strict) continue;
    std::cerr << source;
    if (d.line > 0) std::cerr << ":" << d.line;
    std::cerr << ": " << (fatal ? "error" : "warning") << ": " << d.message
              << (d.error || !strict ? "" : " (a warning, fatal with --strict)") << "\n";
    (fatal ? errors : warnings) += 1;
  }
  if (errors > 0) {
    std::cerr << "korvane-dbf: " << errors << " problem" << (errors == 1 ? "" : "s") << " in "
              << source << "; " << output << " not written\n";
    return 1;
  }
  std::string error;
  if (!WriteDatabase(output, description.rows, &error)) {
    std::cerr << "korvane-dbf: " << error << "\n";
    return 1;
  }
  if (!quiet) {
    std::cerr << "korvane-dbf: wrote " << description.rows.size() << " row"
              << (description.rows.size() == 1 ? "" : "s") << " to " << output << "\n";
  }
  return 0;
}

int Dump(const std::string& input, const std::string& output) {
  std::vector<Row> rows;
  std::string error;
  int deleted = 0;
  int missing = 0;
  if (!ReadDatabase(input, &rows, &deleted, &error, &missing)) {
    std::cerr << "korvane-dbf: " << error << "\n";
    return 1;
  }
  std::string text = FormatDescription(rows, input);
  if (missing > 0) {
    text += "# the header counts " + std::to_string(missing) + " more record" +
            (missing == 1 ? "" : "s") + " than the file holds: the host reads only those there\n";
  }
  if (deleted > 0) {
    text += "# " + std::to_string(deleted) + " deleted record" + (deleted == 1 ? "" : "s") +
            " left out: the driver never sees them\n";
  }
  if (output.empty()) {
    std::cout << text;
    return std::cout ? 0 : 1;
  }
  std::ofstream out(output);
  out << text;
  if (!out) {
    std::cerr << "korvane-dbf: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}

// The program itself; main only keeps a failure of the library from ending
// it without a word.
int Run(int argc, char** argv) {
  std::string input;
  std::string output;
  bool strict = false;
  bool quiet = false;
  CLI::App app;
  toolcli::Configure(app, "korvane-dbf",
                     "korvane-dbf write DESCRIPTION -o DATABASE.dbf [--strict] [--quiet]\n"
                     "korvane-dbf dump DATABASE.dbf [-o DESCRIPTION]\n"
                     "korvane-dbf --help | --version",
                     kDescription);
  app.footer(kFooter);
  CLI::App* write = app.add_subcommand("write");
  toolcli::ConfigureSubcommand(
      *write, "korvane-dbf write DESCRIPTION -o DATABASE.dbf [--strict] [--quiet]", kWriteText);
  write->add_option("DESCRIPTION", input, "the description, or - for standard input")
      ->required()
      ->group("Arguments");
  write->add_option("-o,--output", output, "the database to write; its name ends in .dbf")
      ->type_name("FILE");
  write->add_flag("--strict", strict, "treat warnings as errors");
  write->add_flag("--quiet", quiet, "do not print warnings");
  CLI::App* dump = app.add_subcommand("dump");
  toolcli::ConfigureSubcommand(*dump, "korvane-dbf dump DATABASE.dbf [-o DESCRIPTION]", kDumpText);
  dump->add_option("DATABASE", input, "the database to read")->required()->group("Arguments");
  dump->add_option("-o,--output", output, "the description to write (default: standard output)")
      ->type_name("FILE");
  if (auto exit =
          toolcli::Finish(toolcli::Parse(app, argc, argv), "korvane-dbf", std::cout, std::cerr)) {
    return *exit;
  }
  if (write->parsed()) {
    if (output.empty()) return Usage("write needs -o DATABASE.dbf");
    return Write(input, output, strict, quiet);
  }
  if (dump->parsed()) return Dump(input, output);
  return Usage("no command given: write or dump");
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "korvane-dbf: " << e.what() << "\n";
    return 1;
  }
}
