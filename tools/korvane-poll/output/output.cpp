#include "output/output.h"

#include <sstream>

#include "output/text_escape.h"

namespace poll {
namespace {

// A field's text as a text line shows it: control bytes escaped.
std::string Scalar(const Json& v) {
  if (v.is_string()) return EscapeControls(v.get<std::string>());
  if (v.is_null()) return "";
  return v.dump();
}

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string quoted = "\"";
  for (char c : s) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A text cell: one that a spreadsheet would run as a formula (it begins
// with = + - @, or a tab or line end before one) is given a leading ' and
// quoted, so that it stays text. Numbers never come here: -21.5 stays a
// number.
std::string CsvText(const std::string& s) {
  if (s.empty() || std::string("=+-@\t\r\n").find(s.front()) == std::string::npos) {
    return CsvField(s);
  }
  std::string quoted = "\"'";
  for (char c : s) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Get(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? "" : Scalar(*it);
}

// A record's field as a CSV cell: text guarded, numbers as they are.
std::string CsvOf(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? "" : Output::CsvCell(*it);
}

const char* const kCsvColumns[] = {"time",   "op",     "unit",       "point",   "type", "value",
                                   "status", "result", "hostResult", "meaning", "ms",   "detail"};

}  // namespace

std::string StatusOf(int32_t result) { return result == 0 ? "ok" : "failed"; }

std::string Output::TextLine(const Json& r) {
  std::ostringstream s;
  s << Get(r, "time") << ' ' << Get(r, "op");
  for (const char* key : {"unit", "point", "type"}) {
    std::string v = Get(r, key);
    if (!v.empty()) s << ' ' << v;
  }
  if (r.contains("flags") && !Get(r, "flags").empty()) s << " [" << Get(r, "flags") << ']';
  if (r.contains("written")) s << " := " << Scalar(r["written"]);
  if (r.contains("value")) s << " = " << Scalar(r["value"]);
  if (r.value("changed", false)) s << " (changed)";
  if (r.contains("text")) s << " \"" << Get(r, "text") << '"';
  s << ' ' << Get(r, "status");
  if (r.contains("name")) s << " \"" << Get(r, "name") << '"';
  if (r.contains("version")) s << " version " << Get(r, "version");
  if (r.contains("result") && r["result"].is_number() && r["result"] != 0) {
    s << " result " << Get(r, "result");
    if (r.contains("meaning")) s << " (" << Get(r, "meaning") << ')';
  }
  if (r.contains("ms")) s << ' ' << Get(r, "ms") << " ms";
  if (r.contains("ageMs")) s << ", value from the bus " << Get(r, "ageMs") << " ms ago";
  for (const char* key : {"entry", "responding", "completed", "released", "withdrawn"}) {
    if (r.contains(key)) s << ' ' << key << ' ' << Scalar(r[key]);
  }
  if (r.contains("data")) s << " data " << Get(r, "data");
  if (r.contains("error")) s << ": " << Get(r, "error");
  if (r.contains("statistics")) {
    for (const auto& counter : r["statistics"]) {
      std::string name = Scalar(counter["name"]);
      s << "\n  " << name << std::string(name.size() < 22 ? 22 - name.size() : 1, ' ')
        << Scalar(counter["value"]);
    }
  }
  return s.str();
}

std::string Output::CsvHeader() {
  std::string line;
  for (const char* c : kCsvColumns) line += (line.empty() ? "" : ",") + std::string(c);
  return line;
}

std::string Output::CsvLines(const Json& r) {
  auto row = [&](const Json& rec) {
    std::string line;
    bool first = true;
    for (const char* c : kCsvColumns) {
      std::string v;
      if (std::string(c) == "detail") {
        for (const char* key : {"error", "text", "data", "name"}) {
          if (v.empty()) v = CsvOf(rec, key);
        }
      } else if (std::string(c) == "value" && !rec.contains("value")) {
        v = CsvOf(rec, "version");  // a scan line's
      } else {
        v = CsvOf(rec, c);
      }
      line += (first ? "" : ",") + v;
      first = false;
    }
    return line;
  };
  if (!r.contains("statistics")) return row(r);
  // One row per counter: the name in the point column, the count as value.
  std::string lines = row(r);
  for (const auto& counter : r["statistics"]) {
    Json c = {{"time", r.value("time", "")},
              {"op", "statistic"},
              {"point", counter["name"]},
              {"value", counter["value"]},
              {"status", "ok"}};
    lines += "\n" + row(c);
  }
  return lines;
}

void Output::Emit(const Json& record) {
  switch (format_) {
    case Format::Json:
      out_ << record.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
      break;
    case Format::Text:
      out_ << TextLine(record) << '\n';
      break;
    case Format::Csv:
      if (!headerWritten_) {
        out_ << CsvHeader() << '\n';
        headerWritten_ = true;
      }
      out_ << CsvLines(record) << '\n';
      break;
    case Format::CsvWide: {
      std::ostream& side = side_ ? *side_ : out_;
      side << TextLine(record) << '\n';
      side.flush();
      break;
    }
  }
  out_.flush();
}

std::string Output::CsvCell(const Json& value) {
  if (value.is_string()) return CsvText(value.get<std::string>());
  if (value.is_null()) return "";
  if (value.is_number() || value.is_boolean()) return value.dump();
  return CsvText(value.dump());
}

void Output::WideHeader(const std::vector<std::string>& points, bool refreshColumn) {
  std::string line = refreshColumn ? "time,refresh" : "time";
  for (const auto& p : points) line += "," + CsvText(p);
  out_ << line << '\n';
  out_.flush();
}

void Output::WideRow(const std::string& time, std::optional<uint32_t> refresh,
                     const std::vector<Json>& cells) {
  std::string line = time;
  if (refresh) line += "," + std::to_string(*refresh);
  for (const auto& c : cells) line += "," + CsvCell(c);
  out_ << line << '\n';
  out_.flush();
}

}  // namespace poll
