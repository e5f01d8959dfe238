#include "modes/watch_table.h"

#include <algorithm>
#include <cstdio>

#include "output/text_escape.h"

namespace poll {
namespace {

// Texts from the bus are 8-bit and of no known character set: every byte
// outside printable ASCII is escaped, one cell a character.
std::string Printable(const std::string& s) { return EscapeControls(s, NonAscii::Escape); }

// Cut and padded by the width the text takes once Clip has escaped it: on
// the screen every byte escapes alone, so the widths add up.
std::string Fit(const std::string& s, size_t width) {
  std::string kept;
  size_t shown = 0;
  for (char c : s) {
    const size_t n = Printable(std::string(1, c)).size();
    if (shown + n > width) break;
    kept += c;
    shown += n;
  }
  return kept + std::string(width - shown, ' ');
}

// Cuts a line's spans at the window's width.
ScreenLine Clip(ScreenLine line, size_t columns) {
  ScreenLine out;
  size_t used = 0;
  for (auto& span : line) {
    if (used >= columns) break;
    span.text = Printable(span.text);
    if (span.text.size() > columns - used) span.text.resize(columns - used);
    used += span.text.size();
    out.push_back(std::move(span));
  }
  return out;
}

ScreenLine Plain(const std::string& text, Tone tone = Tone::Plain) { return {Span{text, tone}}; }

constexpr size_t kResultWidth = 14;
constexpr size_t kAgeWidth = 7;
// Two columns of counters need this many columns; below, one column.
constexpr size_t kTwoColumnWidth = 74;

struct Widths {
  size_t unit = 4, point = 5, type = 4, value = 5;
};

Widths ColumnWidths(const WatchFrame& frame, size_t columns) {
  Widths w;
  for (const auto& r : frame.rows) {
    w.unit = std::max(w.unit, r.unit.size());
    w.point = std::max(w.point, r.point.size());
    w.type = std::max(w.type, r.type.size());
    w.value = std::max(w.value, Printable(r.value).size());
  }
  // A long text gives way first, so that result and age stay in view.
  const size_t fixed = 2 + w.unit + 2 + w.point + 2 + w.type + 2 + 2 + kResultWidth + kAgeWidth;
  if (columns > fixed) w.value = std::min(w.value, std::max<size_t>(5, columns - fixed));
  return w;
}

ScreenLine Heading(const Widths& w) {
  return Plain("  " + Fit("unit", w.unit) + "  " + Fit("point", w.point) + "  " +
                   Fit("type", w.type) + "  " + Fit("value", w.value) + "  " +
                   Fit("result", kResultWidth) + "age",
               Tone::Heading);
}

ScreenLine PointLine(const WatchRow& r, const Widths& w) {
  std::string result = r.status;
  if (r.result != 0) result += " " + std::to_string(r.result);
  const bool bad = r.status != "ok" && r.status != "pending";
  ScreenLine line;
  line.push_back({(r.changed ? "* " : "  ") + Fit(r.unit, w.unit) + "  " + Fit(r.point, w.point) +
                      "  " + Fit(r.type, w.type) + "  ",
                  Tone::Plain});
  line.push_back({Fit(r.value, w.value), r.changed ? Tone::Changed : Tone::Plain});
  line.push_back({"  ", Tone::Plain});
  line.push_back({Fit(result, kResultWidth), bad ? Tone::Bad : Tone::Plain});
  line.push_back({r.ageMs ? FormatAge(*r.ageMs) : "-", Tone::Plain});
  if (bad && !r.meaning.empty()) {
    const size_t shown = r.ageMs ? FormatAge(*r.ageMs).size() : 1;
    line.push_back(
        {std::string(kAgeWidth > shown ? kAgeWidth - shown : 1, ' ') + r.meaning, Tone::Bad});
  }
  return line;
}

std::vector<ScreenLine> StatisticsBlock(const WatchFrame& frame, size_t columns) {
  std::vector<ScreenLine> lines;
  const auto& s = frame.statistics;
  if (s.empty()) return lines;
  lines.push_back({});
  lines.push_back(Plain("channel statistics", Tone::Heading));
  auto cell = [&](size_t i, const char* lead) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%-22s %10d", lead, s[i].first.c_str(), s[i].second);
    return std::string(text);
  };
  if (columns < kTwoColumnWidth) {
    for (size_t i = 0; i < s.size(); ++i) lines.push_back(Plain(cell(i, "  ")));
    return lines;
  }
  // Two columns, in counter order down the first, then the second.
  const size_t half = (s.size() + 1) / 2;
  for (size_t i = 0; i < half; ++i) {
    std::string text = cell(i, "  ");
    if (i + half < s.size()) text += cell(i + half, "    ");
    lines.push_back(Plain(text));
  }
  return lines;
}

ScreenLine Footer(const WatchFrame& frame, const WatchLayout& layout, size_t columns) {
  std::string where;
  if (layout.bodyTotal == 0) {
    where = "no rows";
  } else {
    const size_t last = std::min(layout.bodyTotal, layout.scroll + layout.bodyShown);
    where = "rows " + std::to_string(layout.scroll + 1) + "-" + std::to_string(last) + "/" +
            std::to_string(layout.bodyTotal);
  }
  std::string right = where + "  q quits";
  std::string left = StatisticsLine(frame.statistics);
  // The footer stops one column short of the window's edge: a character in
  // the last cell of the last line would scroll some terminals.
  const size_t width = columns > 0 ? columns - 1 : 0;
  if (left.size() + 2 + right.size() > width) {
    // The counters give way to the position, word pair by word pair.
    while (!left.empty() && left.size() + 2 + right.size() > width) {
      size_t cut = left.rfind("  ");
      left = cut == std::string::npos ? "" : left.substr(0, cut);
    }
  }
  std::string text = left;
  const size_t gap = width > left.size() + right.size() ? width - left.size() - right.size() : 0;
  text += std::string(gap, ' ') + right;
  if (text.size() > width) text.resize(width);
  return Plain(text, Tone::Footer);
}

}  // namespace

std::string FormatAge(uint32_t ms) {
  char buffer[24];
  if (ms < 60000) {
    std::snprintf(buffer, sizeof buffer, "%.1f s", ms / 1000.0);
  } else {
    std::snprintf(buffer, sizeof buffer, "%um%02us", ms / 60000, (ms / 1000) % 60);
  }
  return buffer;
}

std::string StatisticsLine(const std::vector<std::pair<std::string, int32_t>>& statistics) {
  static const std::pair<const char*, const char*> kShown[] = {
      {"DCB Requests", "DCB"},      {"Sent KorVane packets", "sent"}, {"Resent packets", "resent"},
      {"Packets received", "recv"}, {"Cache hit rate (%)", "hits"},   {"Alarm Events", "alarms"},
  };
  std::string line;
  for (const auto& [name, label] : kShown) {
    for (const auto& [counter, value] : statistics) {
      if (counter != name) continue;
      if (!line.empty()) line += "  ";
      line += std::string(label) + " " + std::to_string(value);
      if (counter == "Cache hit rate (%)") line += "%";
    }
  }
  return line;
}

WatchLayout LayOutWatch(const WatchFrame& frame, int rowsIn, int columnsIn, size_t scroll) {
  WatchLayout layout;
  const size_t rows = rowsIn > 0 ? static_cast<size_t>(rowsIn) : 0;
  const size_t columns = columnsIn > 0 ? static_cast<size_t>(columnsIn) : 0;
  const Widths w = ColumnWidths(frame, columns);

  std::vector<ScreenLine> body;
  for (const auto& r : frame.rows) body.push_back(PointLine(r, w));
  if (frame.fullStatistics) {
    for (auto& line : StatisticsBlock(frame, columns)) body.push_back(std::move(line));
  }
  layout.bodyTotal = body.size();

  // Title, heading and footer take three lines; the pane a quarter of the
  // rest, and only while the body keeps a few lines.
  const size_t fixed = 3;
  const size_t room = rows > fixed ? rows - fixed : 0;
  size_t pane = 0;
  if (!frame.notes.empty() && room >= 6) {
    pane = std::min(frame.notes.size(), std::max<size_t>(1, room / 4)) + 1;
  }
  layout.bodyShown = room - pane;
  const size_t last = layout.bodyTotal > layout.bodyShown ? layout.bodyTotal - layout.bodyShown : 0;
  layout.scroll = std::min(scroll, last);

  std::string refresh = "refresh " + std::to_string(frame.refresh);
  if (frame.count) refresh += " of " + std::to_string(frame.count);
  std::vector<ScreenLine> lines;
  lines.push_back(Plain("korvane-poll  " + refresh + "  " + frame.title, Tone::Title));
  lines.push_back(Heading(w));
  for (size_t i = 0; i < layout.bodyShown; ++i) {
    const size_t at = layout.scroll + i;
    lines.push_back(at < body.size() ? body[at] : ScreenLine{});
  }
  if (pane) {
    lines.push_back(Plain("-- messages --", Tone::Heading));
    const size_t shown = pane - 1;
    for (size_t i = frame.notes.size() - shown; i < frame.notes.size(); ++i) {
      lines.push_back(Plain(frame.notes[i]));
    }
  }
  if (rows > 0) lines.push_back(Footer(frame, layout, columns));
  // A window too small for even the title and the footer shows what fits.
  if (lines.size() > rows) {
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(rows ? rows - 1 : 0), lines.end() - 1);
    lines.resize(rows);
  }
  for (auto& line : lines) layout.lines.push_back(Clip(std::move(line), columns));
  return layout;
}

size_t LastScroll(const WatchLayout& layout) {
  return layout.bodyTotal > layout.bodyShown ? layout.bodyTotal - layout.bodyShown : 0;
}

}  // namespace poll
