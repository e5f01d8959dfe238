// korvane-dbf: writes the driver's unit-type database (korvane.dbf) from a
// readable description and dumps an existing database in the same form.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "dbf_file.h"
#include "description.h"

namespace {

using namespace korvane_dbf;

constexpr const char* kUsage = R"(Usage:
  korvane-dbf write DESCRIPTION -o DATABASE.dbf [--strict] [--quiet]
  korvane-dbf dump DATABASE.dbf [-o DESCRIPTION]
  korvane-dbf --help | --version

Writes the unit-type database that the Korvane driver loads from the host's
program directory (korvane.dbf, character fields UNIT_TYPE and TEMPLATE), or
prints an existing one as a description.

Commands:
  write   Read DESCRIPTION ("-" for standard input) and write DATABASE.dbf,
          one record per row, in the order of the description.
  dump    Print DATABASE.dbf as a description, in file order, with each
          parameter's offset within its index's block and a summary of the
          indices. Writing the dump back gives the same records.

Options:
  -o FILE     output file (write: required, must end in .dbf; dump: default
              standard output)
  --strict    write: treat warnings as errors
  --quiet     write: do not print warnings
  -h, --help  this text
  --version   the tool's version

Description, one row per parameter ('#' starts a comment):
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

Exit status: 0 success, 1 errors in the input or the files, 2 wrong usage.
)";

int Usage(const std::string& problem) {
  std::cerr << "korvane-dbf: " << problem << "\n"
            << "Try 'korvane-dbf --help'.\n";
  return 2;
}

int Write(const std::string& input, const std::string& output, bool strict, bool quiet) {
  std::ifstream file;
  std::istream* in = &std::cin;
  std::string source = input == "-" ? "<stdin>" : input;
  if (input != "-") {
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

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string command;
  std::string output;
  std::vector<std::string> operands;
  bool strict = false;
  bool quiet = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "korvane-dbf " << KORVANE_VERSION << "\n";
      return 0;
    }
    if (a == "-o") {
      if (i + 1 == args.size()) return Usage("-o needs a file name");
      output = args[++i];
    } else if (a == "--strict") {
      strict = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (command.empty()) {
      command = a;
    } else {
      operands.push_back(a);
    }
  }
  if (command.empty()) return Usage("no command given");
  if (operands.size() != 1) return Usage(command + " takes one file");
  if (command == "write") {
    if (output.empty()) return Usage("write needs -o DATABASE.dbf");
    return Write(operands[0], output, strict, quiet);
  }
  if (command == "dump") {
    if (strict || quiet) return Usage("--strict and --quiet belong to write");
    return Dump(operands[0], output);
  }
  return Usage("unknown command " + command);
}
