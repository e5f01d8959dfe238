// korvane-decode: frames of the bus in words, from hex lines, korvane-poll's
// trace, korvane-sim's frame log or a pcap capture.
#include <korvane_decode/capture_frames.h>
#include <korvane_decode/describe.h>
#include <korvane_decode/pcap.h>
#ifdef KORVANE_DECODE_WITH_LIBPCAP
#include <korvane_decode/libpcap_reader.h>
#endif

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>

#include "command_line.h"
#include "korvane_input_file/input_file.h"
#include "line_input.h"

namespace {

using korvane_decode::Capture;
using korvane_decode::Direction;
using korvane_decode::Frame;

#ifdef KORVANE_DECODE_WITH_LIBPCAP
#define KORVANE_DECODE_PCAPNG_NOTE ""
#else
#define KORVANE_DECODE_PCAPNG_NOTE                                          \
  "  This build has no libpcap: it reads captures in pcap, not in pcapng\n" \
  "  (editcap -F pcap turns one into the other).\n"
#endif

constexpr const char* kDescription =
    "Decodes frames of the Korvane bus: header fields, command and subcode by\n"
    "name, index, group and sub-index, the data; with --db the parameters' point\n"
    "texts and values, scan-list replies split into their points, and alarm\n"
    "records by point text.\n"
    "\n"
    "Input (FILE, or standard input for - or none), found by its content:\n"
    "  a capture in pcap or pcapng: korvane-poll --pcap or korvane-sim --pcap\n"
    "  (link type USER0), or a capture of a TCP link (Ethernet, Linux loopback\n"
    "  or cooked, raw IP), whose TCP payload in each direction is put back in\n"
    "  sequence order and cut into frames.\n" KORVANE_DECODE_PCAPNG_NOTE
    "  Lines of hex bytes, with or without blanks, after offsets as hexdump -C,\n"
    "  xxd, od and tshark -x print them, or one payload a line as tshark\n"
    "  -e tcp.payload does (one stream: frames may span lines); korvane-poll's\n"
    "  trace (--trace, --trace-file, text or JSON) and korvane-sim's frame log\n"
    "  (--log). Other lines are passed over; input with nothing of these, a\n"
    "  hex line with an odd number of digits, or a damaged capture is refused.\n"
    "\n"
    "Output: one line per frame: time, direction (out: from the driver, in:\n"
    "towards it), description. --fields prints the fields that the Wireshark\n"
    "dissector contrib/wireshark/korvane.lua shows, as tshark -T fields does.\n"
    "\n"
    "Exit status: 0 done, 1 the input or the database cannot be read, 2 usage.";

// The output options and the printing that follows them. Run fills the members, partly through the
// option parser, before Decode makes the first call to Print.
struct Output {
  bool fields = false;
  bool hex = false;
  std::vector<std::string> names;
  korvane_decode::Describer describer;

  void Print(const std::string& stamp, const Capture& capture, const Frame& frame) {
    // Field output stands alone: the stamp of a text line and the hex option have no effect on it,
    // as the columns come from names.
    if (fields) {
      std::cout << korvane_decode::FieldLine(korvane_decode::Fields(frame, capture), names) << '\n';
      return;
    }
    std::string line;
    if (!stamp.empty()) line += stamp + " ";
    // "in" gets a second blank so that the descriptions line up under those of "out".
    if (capture.direction) line += *capture.direction == Direction::Out ? "out " : "in  ";
    line += describer.Describe(frame);
    if (hex) line += " | " + korvane_decode::Hex(frame.raw);
    std::cout << line << '\n';
  }
};

std::string Stamp(korvane_decode::WallTime at) {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count();
  // "2024-05-01T12:00:00Z" with the milliseconds put before the Z; the
  // library's calendar, the same on every system.
  std::string text = korvane_decode::IsoTime(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  char fraction[8];
  std::snprintf(fraction, sizeof fraction, ".%03dZ", static_cast<int>((ms % 1000 + 1000) % 1000));
  text.pop_back();
  return text + fraction;
}

int Failed(const std::string& reason) {
  std::fprintf(stderr, "korvane-decode: %s\n", reason.c_str());
  return 1;
}

// A pcap or pcapng file, read whole.
int DecodeCapture(const korvane_decode::Bytes& file, const korvane_decode::CaptureOptions& options,
                  Output& out) {
  std::string error;
#ifdef KORVANE_DECODE_WITH_LIBPCAP
  const auto records = korvane_decode::ReadCaptureRecords(file, &error);
#else
  if (korvane_decode::LooksLikePcapng(file)) {
    return Failed(
        "pcapng files are not read by this build (it has no libpcap): save the "
        "capture as pcap");
  }
  const auto records = korvane_decode::ReadPcapRecords(file, &error);
#endif
  if (!records) return Failed(error);
  const auto frames = korvane_decode::FramesOfCapture(*records, options, &error);
  if (!frames) return Failed(error);
  for (const auto& f : *frames) {
    out.Print(Stamp(f.at), f.capture, korvane_decode::DecodeFrame(f.raw));
  }
  return 0;
}

// Text, a line at a time, so that a running trace can be piped through.
int DecodeLines(std::istream& in, std::string first, Output& out) {
  LineInput lines;
  const auto show = [&out](const std::vector<LineFrame>& frames) {
    for (const LineFrame& f : frames) {
      out.Print(f.stamp, f.capture,
                f.fromTrace ? korvane_decode::DecodeTraceFrame(f.raw)
                            : korvane_decode::DecodeFrame(f.raw));
    }
  };
  size_t number = 0;
  const auto take = [&](const std::string& line) {
    ++number;
    if (line.find('\0') != std::string::npos) {
      return Failed("line " + std::to_string(number) +
                    ": binary data, not a pcap or pcapng capture nor text");
    }
    show(lines.Add(line));
    if (!lines.problem().empty()) {
      return Failed("line " + std::to_string(number) + ": " + lines.problem());
    }
    std::cout.flush();
    return 0;
  };
  for (std::string line; std::getline(in, line);) {
    if (take(first + line) != 0) return 1;
    first.clear();
  }
  if (!first.empty() && take(first) != 0) return 1;
  show(lines.Finish());
  if (lines.recognised() == 0) {
    return Failed("nothing to decode: no pcap or pcapng capture, hex bytes, trace or frame log");
  }
  return 0;
}

int Decode(std::istream& in, const korvane_decode::CaptureOptions& options, Output& out) {
  char head[4] = {};
  in.read(head, sizeof head);
  const std::streamsize got = in.gcount();
  const korvane_decode::Bytes start(head, head + got);
  if (korvane_decode::LooksLikePcap(start) || korvane_decode::LooksLikePcapng(start)) {
    korvane_decode::Bytes file = start;
    file.insert(file.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return DecodeCapture(file, options, out);
  }
  return DecodeLines(in, std::string(head, static_cast<size_t>(got)), out);
}

int Run(int argc, char** argv) {
  CLI::App app;
  toolcli::Configure(app, "korvane-decode", "korvane-decode [OPTIONS] [FILE|-]", kDescription);
  std::string database;
  std::string input = "-";
  Output out;
  bool list = false;
  app.add_option("--db", database, "korvane.dbf for point texts and values")->type_name("FILE");
  app.add_flag("--fields", out.fields, "the dissector's fields, tab-separated, one line a frame");
  app.add_option("-e,--field", out.names,
                 "with --fields: print this field (repeatable, in this order;\ndefault all)")
      ->type_name("FIELD")
      ->allow_extra_args(false);
  app.add_flag("--list-fields", list, "list the field names and exit");
  app.add_flag("--hex", out.hex, "add the frame's bytes to each line");
  korvane_decode::CaptureOptions capture;
  app.add_option("--tcp-port", capture.tcpPort,
                 "in a capture of a TCP link: the port of the units' side\n(default: every TCP "
                 "connection)")
      ->type_name("PORT")
      ->check(CLI::Range(1, 65535));
  app.add_option("FILE", input, "input file, - for standard input (the default)");
  if (const auto done = toolcli::Finish(toolcli::Parse(app, argc, argv), "korvane-decode",
                                        std::cout, std::cerr)) {
    return *done;
  }

  const std::vector<std::string>& known = korvane_decode::FieldNames();
  if (list) {
    for (const std::string& name : known) std::cout << name << '\n';
    return 0;
  }
  for (const std::string& name : out.names) {
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      std::cerr << toolcli::UsageErrorText("korvane-decode",
                                           "--field: no field " + name + " (see --list-fields)");
      return toolcli::kExitUsage;
    }
  }
  if (out.names.empty()) out.names = known;

  std::optional<korvane_decode::ParameterTable> table;
  if (!database.empty()) {
    std::string error;
    table = korvane_decode::ParameterTable::Load(database, &error);
    if (!table) {
      std::fprintf(stderr, "korvane-decode: %s\n", error.c_str());
      return 1;
    }
  }
  out.describer = korvane_decode::Describer(table ? &*table : nullptr);

  if (input == "-") return Decode(std::cin, capture, out);
  const std::string problem =
      korvane_input::InputFileProblem(input, korvane_input::kCaptureFileLimit);
  if (!problem.empty()) return Failed("cannot read " + problem);
  std::ifstream file(input, std::ios::binary);
  if (!file) return Failed("cannot read " + input);
  return Decode(file, capture, out);
}

}  // namespace

int main(int argc, char** argv) {
  // What the library throws (out of memory, a stream that fails) ends the
  // run with status 1 and its reason, not with std::terminate.
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "korvane-decode: " << e.what() << "\n";
    return 1;
  }
}
