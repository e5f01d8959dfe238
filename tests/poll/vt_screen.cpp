#include "vt_screen.h"

#include <algorithm>
#include <cstdlib>

namespace polltest {

VtScreen::VtScreen(int rows, int columns) : rows_(rows), columns_(columns) {
  mainLines_.assign(rows, std::vector<Cell>(columns));
  alternateLines_ = mainLines_;
  bottom_ = rows - 1;
}

void VtScreen::Resize(int rows, int columns) {
  for (Lines* lines : {&mainLines_, &alternateLines_}) {
    lines->resize(rows, std::vector<Cell>(columns));
    for (auto& line : *lines) line.resize(columns);
  }
  rows_ = rows;
  columns_ = columns;
  top_ = 0;
  bottom_ = rows - 1;
  MoveTo(y_, x_);
}

std::string VtScreen::Line(int y) const {
  std::string text;
  for (const auto& cell : Grid()[y]) text += cell.ch;
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string VtScreen::Text() const {
  std::string text;
  for (int y = 0; y < rows_; ++y) text += Line(y) + "\n";
  return text;
}

VtScreen::Cell VtScreen::Blank() const {
  Cell blank;
  blank.foreground = -1;
  return blank;
}

void VtScreen::MoveTo(int y, int x) {
  y_ = std::clamp(y, 0, rows_ - 1);
  x_ = std::clamp(x, 0, columns_ - 1);
  wrapPending_ = false;
}

void VtScreen::Feed(const std::string& bytes) {
  for (char c : bytes) {
    switch (state_) {
      case State::Ground:
        if (c == '\x1b') {
          state_ = State::Escape;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') {
          Control(c);
        } else {
          Print(c);
        }
        break;
      case State::Escape:
        Escape(c);
        break;
      case State::Csi:
        if (c >= '0' && c <= '?') {
          if (c == '?' || c == '>' || c == '=') {
            private_ = true;
          } else {
            params_ += c;
          }
        } else if (c >= ' ' && c <= '/') {
          intermediate_ = true;
        } else {
          state_ = State::Ground;
          Csi(c);
        }
        break;
      case State::Charset:
        state_ = State::Ground;
        break;
      case State::Osc:
        if (c == '\a') state_ = State::Ground;
        if (c == '\x1b') state_ = State::OscEscape;
        break;
      case State::OscEscape:
        state_ = State::Ground;
        break;
    }
  }
}

void VtScreen::Print(char c) {
  if (wrapPending_) {
    x_ = 0;
    Index();
    wrapPending_ = false;
  }
  auto& line = Grid()[y_];
  if (insert_) {
    line.insert(line.begin() + x_, Blank());
    line.pop_back();
  }
  Cell cell = pen_;
  cell.ch = c;
  line[x_] = cell;
  last_ = c;
  if (x_ == columns_ - 1) {
    wrapPending_ = true;
  } else {
    ++x_;
  }
}

void VtScreen::Control(char c) {
  switch (c) {
    case '\r':
      x_ = 0;
      wrapPending_ = false;
      break;
    case '\n':
    case '\v':
    case '\f':
      Index();
      wrapPending_ = false;
      break;
    case '\b':
      if (x_ > 0) --x_;
      wrapPending_ = false;
      break;
    case '\t':
      x_ = std::min(columns_ - 1, (x_ / 8 + 1) * 8);
      break;
    default:
      break;  // bell, shifts, padding
  }
}

void VtScreen::Escape(char c) {
  state_ = State::Ground;
  switch (c) {
    case '[':
      state_ = State::Csi;
      params_.clear();
      private_ = false;
      intermediate_ = false;
      break;
    case ']':
      state_ = State::Osc;
      break;
    case '(':
    case ')':
    case '*':
    case '+':
      state_ = State::Charset;
      break;
    case '7':
      savedY_ = y_;
      savedX_ = x_;
      savedPen_ = pen_;
      break;
    case '8':
      MoveTo(savedY_, savedX_);
      pen_ = savedPen_;
      break;
    case 'D':
      Index();
      break;
    case 'E':
      x_ = 0;
      Index();
      break;
    case 'M':
      ReverseIndex();
      break;
    case 'c':
      *this = VtScreen(rows_, columns_);
      break;
    default:
      break;  // keypad modes, tab stops
  }
}

int VtScreen::Param(size_t i, int fallback) const {
  size_t start = 0;
  for (size_t n = 0; n < i; ++n) {
    start = params_.find(';', start);
    if (start == std::string::npos) return fallback;
    ++start;
  }
  const size_t end = params_.find(';', start);
  const std::string p = params_.substr(start, end == std::string::npos ? end : end - start);
  if (p.empty()) return fallback;
  return std::atoi(p.c_str());
}

void VtScreen::Index() {
  if (y_ == bottom_) {
    ScrollUp(top_, bottom_, 1);
  } else if (y_ < rows_ - 1) {
    ++y_;
  }
}

void VtScreen::ReverseIndex() {
  if (y_ == top_) {
    ScrollDown(top_, bottom_, 1);
  } else if (y_ > 0) {
    --y_;
  }
}

void VtScreen::ScrollUp(int top, int bottom, int n) {
  auto& g = Grid();
  for (int k = 0; k < n; ++k) {
    g.erase(g.begin() + top);
    g.insert(g.begin() + bottom, std::vector<Cell>(columns_, Blank()));
  }
}

void VtScreen::ScrollDown(int top, int bottom, int n) {
  auto& g = Grid();
  for (int k = 0; k < n; ++k) {
    g.erase(g.begin() + bottom);
    g.insert(g.begin() + top, std::vector<Cell>(columns_, Blank()));
  }
}

void VtScreen::EraseInLine(int y, int from, int to) {
  auto& line = Grid()[y];
  for (int x = std::max(0, from); x < std::min(to, columns_); ++x) line[x] = Blank();
}

void VtScreen::SetMode(bool on) {
  for (size_t i = 0;; ++i) {
    const int mode = Param(i, -1);
    if (mode < 0) break;
    if (!private_ && mode == 4) insert_ = on;
    if (private_ && (mode == 1049 || mode == 1047 || mode == 47)) {
      if (on && !alternate_) {
        savedY_ = y_;
        savedX_ = x_;
        alternate_ = true;
        alternateLines_.assign(rows_, std::vector<Cell>(columns_));
      } else if (!on && alternate_) {
        alternate_ = false;
        MoveTo(savedY_, savedX_);
      }
    }
  }
}

void VtScreen::Attributes() {
  if (params_.empty()) {
    pen_ = Cell();
    return;
  }
  for (size_t i = 0;; ++i) {
    const int p = Param(i, i == 0 ? 0 : -1);
    if (p < 0) break;
    if (p == 0) {
      pen_ = Cell();
    } else if (p == 1) {
      pen_.bold = true;
    } else if (p == 22) {
      pen_.bold = false;
    } else if (p == 7) {
      pen_.reverse = true;
    } else if (p == 27) {
      pen_.reverse = false;
    } else if (p >= 30 && p <= 37) {
      pen_.foreground = p - 30;
    } else if (p >= 90 && p <= 97) {
      pen_.foreground = p - 90 + 8;
    } else if (p == 39) {
      pen_.foreground = -1;
    } else if (p == 38) {
      // 38;5;N or 38;2;R;G;B
      const int kind = Param(i + 1, 0);
      pen_.foreground = kind == 5 ? Param(i + 2, -1) : 255;
      i += kind == 5 ? 2 : 4;
    } else if (p == 48) {
      i += Param(i + 1, 0) == 5 ? 2 : 4;
    }
  }
}

void VtScreen::Csi(char final) {
  if (intermediate_) return;  // soft reset and the like
  const int n = std::max(1, Param(0, 1));
  auto& line = Grid()[y_];
  switch (final) {
    case '@':
      for (int k = 0; k < n && x_ < columns_; ++k) {
        line.insert(line.begin() + x_, Blank());
        line.pop_back();
      }
      break;
    case 'A':
      MoveTo(std::max(y_ - n, y_ >= top_ ? top_ : 0), x_);
      break;
    case 'B':
      MoveTo(std::min(y_ + n, y_ <= bottom_ ? bottom_ : rows_ - 1), x_);
      break;
    case 'C':
      MoveTo(y_, x_ + n);
      break;
    case 'D':
      MoveTo(y_, x_ - n);
      break;
    case 'E':
      MoveTo(y_ + n, 0);
      break;
    case 'F':
      MoveTo(y_ - n, 0);
      break;
    case 'G':
    case '`':
      MoveTo(y_, n - 1);
      break;
    case 'H':
    case 'f':
      MoveTo(Param(0, 1) - 1, Param(1, 1) - 1);
      break;
    case 'd':
      MoveTo(n - 1, x_);
      break;
    case 'J': {
      const int mode = Param(0, 0);
      if (mode == 0) {
        EraseInLine(y_, x_, columns_);
        for (int y = y_ + 1; y < rows_; ++y) EraseInLine(y, 0, columns_);
      } else if (mode == 1) {
        for (int y = 0; y < y_; ++y) EraseInLine(y, 0, columns_);
        EraseInLine(y_, 0, x_ + 1);
      } else {
        for (int y = 0; y < rows_; ++y) EraseInLine(y, 0, columns_);
      }
      break;
    }
    case 'K': {
      const int mode = Param(0, 0);
      if (mode == 0) EraseInLine(y_, x_, columns_);
      if (mode == 1) EraseInLine(y_, 0, x_ + 1);
      if (mode == 2) EraseInLine(y_, 0, columns_);
      break;
    }
    case 'L':
      if (y_ >= top_ && y_ <= bottom_) ScrollDown(y_, bottom_, n);
      break;
    case 'M':
      if (y_ >= top_ && y_ <= bottom_) ScrollUp(y_, bottom_, n);
      break;
    case 'P':
      for (int k = 0; k < n; ++k) {
        line.erase(line.begin() + x_);
        line.push_back(Blank());
      }
      break;
    case 'S':
      ScrollUp(top_, bottom_, n);
      break;
    case 'T':
      ScrollDown(top_, bottom_, n);
      break;
    case 'X':
      EraseInLine(y_, x_, x_ + n);
      break;
    case 'b':
      for (int k = 0; k < n; ++k) Print(last_);
      break;
    case 'm':
      Attributes();
      break;
    case 'r':
      top_ = std::clamp(Param(0, 1) - 1, 0, rows_ - 1);
      bottom_ = std::clamp(Param(1, rows_) - 1, top_, rows_ - 1);
      MoveTo(0, 0);
      break;
    case 'h':
      SetMode(true);
      break;
    case 'l':
      SetMode(false);
      break;
    default:
      break;  // reports, window operations
  }
}

}  // namespace polltest
