#include "modes/watch_screen.h"

#include <curses.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace poll {
namespace {

constexpr short kBadPair = 1;

class CursesScreen final : public WatchScreen {
 public:
  CursesScreen(SCREEN* screen, FILE* input, bool color)
      : screen_(screen), input_(input), color_(color) {}
  ~CursesScreen() override { Shut(); }

  void Draw(const WatchFrame& frame) override {
    frame_ = frame;
    Render();
  }

  WatchKey Poll() override {
    if (!screen_) return WatchKey::None;
    const int ch = wgetch(stdscr);
    WatchKey key = WatchKey::None;
    switch (ch) {
      case KEY_RESIZE:
        key = WatchKey::Resize;
        break;
      case KEY_UP:
      case 'k':
        key = WatchKey::Up;
        if (scroll_ > 0) --scroll_;
        break;
      case KEY_DOWN:
      case 'j':
        key = WatchKey::Down;
        ++scroll_;
        break;
      case KEY_PPAGE:
      case 'b':
        key = WatchKey::PageUp;
        scroll_ = scroll_ > Page() ? scroll_ - Page() : 0;
        break;
      case KEY_NPAGE:
      case ' ':
        key = WatchKey::PageDown;
        scroll_ += Page();
        break;
      case KEY_HOME:
      case 'g':
        key = WatchKey::Home;
        scroll_ = 0;
        break;
      case KEY_END:
      case 'G':
        key = WatchKey::End;
        scroll_ = static_cast<size_t>(-1);
        break;
      case 'q':
      case 'Q':
        return WatchKey::Quit;
      default:
        return WatchKey::None;
    }
    Render();
    return key;
  }

  void Close() override { Shut(); }

 private:
  void Shut() {
    if (!screen_) return;
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    if (input_ && input_ != stdin) std::fclose(input_);
    input_ = nullptr;
  }

  size_t Page() const { return shown_ > 1 ? shown_ - 1 : 1; }

  attr_t Attribute(Tone tone) const {
    switch (tone) {
      case Tone::Plain:
        return A_NORMAL;
      case Tone::Title:
      case Tone::Heading:
        return A_BOLD;
      case Tone::Changed:
      case Tone::Footer:
        return A_REVERSE;
      case Tone::Bad:
        return color_ ? static_cast<attr_t>(COLOR_PAIR(kBadPair)) : A_BOLD;
    }
    return A_NORMAL;
  }

  void Render() {
    int rows = 0, columns = 0;
    getmaxyx(stdscr, rows, columns);
    WatchLayout layout = LayOutWatch(frame_, rows, columns, scroll_);
    scroll_ = layout.scroll;
    shown_ = layout.bodyShown;
    for (size_t y = 0; y < layout.lines.size(); ++y) {
      wmove(stdscr, static_cast<int>(y), 0);
      for (const auto& span : layout.lines[y]) {
        wattrset(stdscr, Attribute(span.tone));
        waddstr(stdscr, span.text.c_str());
      }
      wattrset(stdscr, A_NORMAL);
      wclrtoeol(stdscr);
    }
    wrefresh(stdscr);
  }

  SCREEN* screen_;
  FILE* input_;
  bool color_;
  WatchFrame frame_;
  size_t scroll_ = 0;
  size_t shown_ = 0;
};

}  // namespace

bool NoColorRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value && *value;
}

std::unique_ptr<WatchScreen> WatchScreen::Open(bool color) {
  if (::isatty(STDOUT_FILENO) != 1) return nullptr;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return nullptr;
  // Keys come from the terminal even when standard input is a pipe.
  FILE* input = stdin;
  if (::isatty(STDIN_FILENO) != 1) {
    FILE* tty = std::fopen("/dev/tty", "r");
    if (tty) input = tty;
  }
  // newterm, unlike initscr, returns instead of ending the program when the
  // terminal type is unknown.
  SCREEN* screen = newterm(nullptr, stdout, input);
  if (!screen) {
    if (input != stdin) std::fclose(input);
    return nullptr;
  }
  set_term(screen);
  cbreak();  // Ctrl-C still interrupts
  noecho();
  nodelay(stdscr, TRUE);
  keypad(stdscr, TRUE);
  curs_set(0);
  const bool colored = color && has_colors() && start_color() == OK;
  if (colored) {
    use_default_colors();
    init_pair(kBadPair, COLOR_RED, -1);
  }
  return std::make_unique<CursesScreen>(screen, input, colored);
}

}  // namespace poll
