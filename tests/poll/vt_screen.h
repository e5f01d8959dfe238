// A small terminal: interprets what a program writes for TERM=xterm (cursor
// addressing, erasing, scrolling regions, inserting and deleting, repeats,
// attributes, the alternate screen) into a grid of cells, so that a test can
// assert on what a person would see.
#pragma once

#include <string>
#include <vector>

namespace polltest {

class VtScreen {
 public:
  VtScreen(int rows, int columns);
  void Feed(const std::string& bytes);
  // The window changes size: what stays inside keeps its place.
  void Resize(int rows, int columns);

  int Rows() const { return rows_; }
  int Columns() const { return columns_; }
  // One line as text, without the blanks at its end.
  std::string Line(int y) const;
  // Every line, each ended by a line feed.
  std::string Text() const;
  bool Alternate() const { return alternate_; }
  bool Reverse(int y, int x) const { return Grid()[y][x].reverse; }
  int Foreground(int y, int x) const { return Grid()[y][x].foreground; }

 private:
  struct Cell {
    char ch = ' ';
    bool reverse = false;
    bool bold = false;
    int foreground = -1;  // -1: the default colour
  };
  using Lines = std::vector<std::vector<Cell>>;

  const Lines& Grid() const { return alternate_ ? alternateLines_ : mainLines_; }
  Lines& Grid() { return alternate_ ? alternateLines_ : mainLines_; }
  Cell Blank() const;
  void Print(char c);
  void Control(char c);
  void Escape(char c);
  void Csi(char final);
  void Index();
  void ReverseIndex();
  void ScrollUp(int top, int bottom, int n);
  void ScrollDown(int top, int bottom, int n);
  void EraseInLine(int y, int from, int to);
  void SetMode(bool on);
  void Attributes();
  int Param(size_t i, int fallback) const;
  void MoveTo(int y, int x);

  int rows_, columns_;
  Lines mainLines_, alternateLines_;
  bool alternate_ = false;
  int y_ = 0, x_ = 0;
  bool wrapPending_ = false;
  bool insert_ = false;
  int top_ = 0, bottom_ = 0;
  Cell pen_;
  char last_ = ' ';
  int savedY_ = 0, savedX_ = 0;
  Cell savedPen_;

  enum class State { Ground, Escape, Csi, Charset, Osc, OscEscape } state_ = State::Ground;
  std::string params_;  // of the CSI sequence being read
  bool private_ = false;
  bool intermediate_ = false;
};

}  // namespace polltest
