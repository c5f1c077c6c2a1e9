#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "platform/closing_keys.h"
#include "platform/cp437.h"
#include "platform/terminal/cell_style.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/terminal.h"

namespace adc8 {

namespace {

// Signals only raise these; the keyboard looks at them on its next call.
volatile std::sig_atomic_t interrupt_signal = 0;  // SIGINT or SIGQUIT
volatile std::sig_atomic_t end_requested = 0;     // SIGTERM or SIGHUP
volatile std::sig_atomic_t stop_requested = 0;    // SIGTSTP
volatile std::sig_atomic_t resized = 0;           // SIGWINCH
volatile std::sig_atomic_t continued = 0;         // SIGCONT

extern "C" void on_signal(int signal_number) {
  switch (signal_number) {
    case SIGINT:
    case SIGQUIT: interrupt_signal = signal_number; break;
    case SIGTERM:
    case SIGHUP: end_requested = 1; break;
    case SIGTSTP: stop_requested = 1; break;
    case SIGWINCH: resized = 1; break;
    case SIGCONT: continued = 1; break;
    default: break;
  }
}

constexpr std::array<int, 7> handled_signals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP, SIGWINCH, SIGCONT};

bool signal_raised() { return interrupt_signal || end_requested || stop_requested || resized || continued; }

// About 60 pictures a second.
constexpr std::int64_t frame_ms = 16;
constexpr int screen_columns = TextScreen::columns;
constexpr int screen_rows = TextScreen::rows;

std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool session_active = false;

}  // namespace

struct Terminal::Session {
  explicit Session(const TextScreen& screen) : screen(screen) {}

  // How one code page 437 byte is drawn.
  struct Glyph {
    bool wide = true;
    wchar_t wide_char = L' ';
    chtype narrow = ' ';
  };

  const TextScreen& screen;
  SCREEN* curses = nullptr;
  term::KeyDecoder decoder;
  term::ColourDepth depth = term::ColourDepth::none;
  std::array<Glyph, 256> glyphs{};

  // What the terminal shows now.
  std::array<Cell, screen_columns * screen_rows> drawn{};
  bool drawn_valid = false;
  int drawn_column = -1, drawn_row = -1;
  int drawn_cursor_visibility = -1;
  bool cursor_styled = false;  // the block was asked for by the cursor-style control
  std::int64_t last_flush_ms = 0;
  std::int64_t last_look_ms = 0;  // when key_waiting last compared the cells
  std::int64_t last_input_look_ms = -1;  // when key_waiting last read the input
  // A terminal of 24 rows shows 24 of the screen's 25: rows 1-24 where row 25
  // holds nothing but background, rows 2-25 where row 1 does; the size
  // message where neither does, or where the terminal is smaller still.
  int first_row = 1;          // the screen row on the terminal's top row
  bool message_shown = false;  // the size message stands instead of the screen

  // A size asked of the terminal (once, where a screen did not fit), to be
  // undone at the end.
  bool resize_asked = false;
  int asked_rows = 0, asked_columns = 0, first_rows = 0, first_columns = 0;

  ClosingKeys way_out;  // F10, then SessionEnded, once the session ends
  int abort_signal = 0;
  bool restored = false;
  std::array<struct sigaction, handled_signals.size()> previous_actions{};

  void install_handlers();
  void remove_handlers();
  void remove_handlers_but_the_end();
  void set_up();
  void set_up_colours();
  void set_up_glyphs();
  void tune_tty();

  void attend_signals();
  void suspend();
  void resume();
  void begin_closing();
  void read_input();
  void wait_for_input(std::int64_t timeout_ms);
  bool wait_until(std::optional<std::int64_t> until_ms);
  // Counts a keyboard call while the session is ending (keyboard.h).
  void count_closing_call();

  // While the screen cannot be shown, keys wait: they act once it can.
  bool keys_held() const { return message_shown && !restored && !way_out.scan_code_due(); }
  bool dirty() const;
  void flush(std::int64_t now);
  void flush_if_due(std::int64_t now);
  // On a terminal a row short, which rows show (or whether the message does)
  // depends on the screen: a key is given only once the screen it acts on
  // has been placed.
  void settle_rows(std::int64_t now) {
    if (LINES < screen_rows && dirty()) flush(now);
  }
  void draw_cell(int column, int row, const Cell& cell);
  void show_cursor(int visibility);
  // The screen's cursor as curs_set takes it: 0 hidden, 1 normal, 2 block.
  int cursor_visibility() const {
    return screen.cursor_shape() == CursorShape::hidden        ? 0
           : screen.cursor_shape() == CursorShape::solid_block ? 2
                                                               : 1;
  }
  void update_size();
  std::optional<int> first_row_that_fits() const;
  bool row_is_background(int row) const;
  void ask_to_grow();
  void redraw_all();
  void show_size_message();
  void restore();
};

// --- set-up and restore ----------------------------------------------------

void Terminal::Session::install_handlers() {
  interrupt_signal = 0;
  end_requested = 0;
  stop_requested = 0;
  resized = 0;
  continued = 0;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  // Installed before curses starts, so it leaves these signals to us.
  for (std::size_t i = 0; i < handled_signals.size(); ++i)
    sigaction(handled_signals[i], &action, &previous_actions[i]);
}

void Terminal::Session::remove_handlers() {
  for (std::size_t i = 0; i < handled_signals.size(); ++i)
    sigaction(handled_signals[i], &previous_actions[i], nullptr);
}

// After the terminal is given back the program still says its last lines
// and ends; a closing terminal sends SIGHUP more than once, and the shell
// passes SIGTERM on. They stay caught, only raising their flag, so that the
// program ends with the status of its own end.
void Terminal::Session::remove_handlers_but_the_end() {
  for (std::size_t i = 0; i < handled_signals.size(); ++i)
    if (handled_signals[i] != SIGHUP && handled_signals[i] != SIGTERM)
      sigaction(handled_signals[i], &previous_actions[i], nullptr);
}

void Terminal::Session::set_up() {
  if (!isatty(STDOUT_FILENO)) throw TerminalUnavailable("the standard output is not a terminal");
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0)
    throw TerminalUnavailable("this terminal (TERM=dumb) cannot place the cursor");
  install_handlers();
  curses = newterm(nullptr, stdout, stdin);
  // A terminal that the terminfo database does not know: nearly every
  // terminal understands xterm's control sequences.
  for (const char* fallback : {"xterm-256color", "xterm"})
    if (curses == nullptr) curses = newterm(fallback, stdout, stdin);
  if (curses == nullptr) {
    remove_handlers();
    throw TerminalUnavailable(std::string("cannot use the terminal TERM=") + (term ? term : ""));
  }
  set_term(curses);
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);  // the key decoder reads the bytes itself
  typeahead(-1);          // draw even while keys come in
  scrollok(stdscr, FALSE);
  leaveok(stdscr, FALSE);
  tune_tty();

  const char* codeset = nl_langinfo(CODESET);
  decoder = term::KeyDecoder(std::strstr(codeset, "8859") ? term::KeyDecoder::Encoding::latin1
                                                          : term::KeyDecoder::Encoding::utf8);
  set_up_colours();
  set_up_glyphs();

  update_size();
  // Ask a terminal in which no screen fits to grow at once (xterm's
  // window-size control); those that cannot ignore it and the message stays
  // until the user resizes.
  if (COLS < screen_columns || LINES < screen_rows - 1) ask_to_grow();
  redraw_all();
}

// The program's keys are all its own: Ctrl-S, Ctrl-Q, Ctrl-V and Ctrl-O
// reach it as keys. Ctrl-C, Ctrl-\ and Ctrl-Z stay signals.
void Terminal::Session::tune_tty() {
  termios modes{};
  if (tcgetattr(STDOUT_FILENO, &modes) != 0) return;
  modes.c_iflag &= ~static_cast<tcflag_t>(IXON | ISTRIP | INLCR | IGNCR | ICRNL);
  modes.c_lflag &= ~static_cast<tcflag_t>(IEXTEN);
  modes.c_lflag |= ISIG;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(STDOUT_FILENO, TCSANOW, &modes);
  def_prog_mode();  // so that curses comes back to these after Ctrl-Z
}

void Terminal::Session::ask_to_grow() {
  if (resize_asked) return;
  resize_asked = true;
  asked_rows = std::max(LINES, screen_rows);
  asked_columns = std::max(COLS, screen_columns);
  first_rows = LINES;
  first_columns = COLS;
  char request[32];
  int length = std::snprintf(request, sizeof request, "\033[8;%d;%dt", asked_rows, asked_columns);
  if (write(STDOUT_FILENO, request, static_cast<std::size_t>(length)) < 0) {
    // A terminal that cannot take it keeps its size; the message says why.
  }
}

void Terminal::Session::set_up_colours() {
  depth = term::ColourDepth::none;
  if (!has_colors() || start_color() != OK) return;
  if (COLORS >= 16 && COLOR_PAIRS > term::highest_pair(term::ColourDepth::sixteen))
    depth = term::ColourDepth::sixteen;
  else if (COLORS >= 8 && COLOR_PAIRS > term::highest_pair(term::ColourDepth::eight))
    depth = term::ColourDepth::eight;
  else
    return;
  for (int pair = 1; pair <= term::highest_pair(depth); ++pair) {
    term::CellStyle colours = term::pair_colours(pair, depth);
    init_pair(static_cast<short>(pair), static_cast<short>(colours.foreground),
              static_cast<short>(colours.background));
  }
}

namespace {

// Whether the terminal's line-drawing set holds the character of `letter`
// (the pairs of the terminfo "acsc" string).
bool has_alternate(char letter) {
  static char name[] = "acsc";
  const char* pairs = tigetstr(name);
  if (pairs == nullptr || pairs == reinterpret_cast<const char*>(-1)) return false;
  for (std::size_t i = 0; pairs[i] != '\0' && pairs[i + 1] != '\0'; i += 2)
    if (pairs[i] == letter) return true;
  return false;
}

}  // namespace

void Terminal::Session::set_up_glyphs() {
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = cp437_glyphs[static_cast<std::size_t>(code)];
    Glyph& g = glyphs[static_cast<std::size_t>(code)];
    g.wide_char = static_cast<wchar_t>(glyph);
    // Outside a UTF-8 locale only what the locale's character set holds can
    // be written as a character; the rest comes from the terminal's line
    // drawing set or as a look-alike.
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    g.wide = wcwidth(g.wide_char) == 1 && std::wcrtomb(bytes, g.wide_char, &state) != static_cast<std::size_t>(-1);
    if (!g.wide) {
      term::NarrowGlyph narrow = term::narrow_glyph(glyph);
      g.narrow = narrow.alternate ? NCURSES_ACS(narrow.character) : static_cast<chtype>(narrow.character);
      // Many terminals have no solid block among their line characters; the
      // checkerboard is closer to it than curses' '#'.
      if (narrow.alternate && narrow.character == '0' && !has_alternate('0')) g.narrow = NCURSES_ACS('a');
      if (g.narrow == 0) g.narrow = '?';
    }
  }
}

void Terminal::Session::restore() {
  if (restored) return;
  restored = true;
  if (!isendwin()) {
    show_cursor(1);
    endwin();
  }
  delscreen(curses);
  curses = nullptr;
  remove_handlers_but_the_end();
  // Give back the size the terminal had before it was asked to grow, unless
  // the user has resized the window since.
  winsize size{};
  if (resize_asked && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row == asked_rows &&
      size.ws_col == asked_columns) {
    char request[32];
    int length = std::snprintf(request, sizeof request, "\033[8;%d;%dt", first_rows, first_columns);
    if (write(STDOUT_FILENO, request, static_cast<std::size_t>(length)) < 0) {
      // Nothing more to do for a terminal that is gone.
    }
  }
  std::fflush(stdout);
}

// --- signals -----------------------------------------------------------------

void Terminal::Session::attend_signals() {
  if (interrupt_signal) {
    abort_signal = interrupt_signal;
    interrupt_signal = 0;
  }
  if (abort_signal) throw ProgramAborted(abort_signal);
  if (end_requested) {
    end_requested = 0;
    begin_closing();
  }
  if (restored) return;  // the terminal is the shell's again
  if (stop_requested) {
    stop_requested = 0;
    suspend();
  }
  if (continued) {
    continued = 0;
    resume();
  }
  if (resized) {
    resized = 0;
    update_size();
    redraw_all();
  }
}

// Ctrl-Z: the terminal goes back to the shell as it was, the process stops,
// and on its return the whole screen is drawn again.
void Terminal::Session::suspend() {
  endwin();
  struct sigaction ours {}, standard {};
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  sigaction(SIGTSTP, &standard, &ours);
  raise(SIGTSTP);  // stops here; in an orphaned process group it does nothing
  sigaction(SIGTSTP, &ours, nullptr);
  continued = 0;
  resume();
}

void Terminal::Session::resume() {
  // After a stop from outside (SIGSTOP) the shell may have changed the
  // terminal's modes; after our own, curses resumes on the next refresh.
  if (!isendwin()) reset_prog_mode();
  update_size();
  redraw_all();
}

void Terminal::Session::begin_closing() {
  way_out.begin(now_ms());
  decoder.reset();
}

// --- input -------------------------------------------------------------------

// Takes all the input there is, so that keys beyond the keyboard buffer are
// dropped as they come instead of queueing in the terminal (a paste).
void Terminal::Session::read_input() {
  char bytes[4096];
  for (int chunk = 0; chunk < 64; ++chunk) {
    ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
    if (n > 0) {
      decoder.feed(std::string_view(bytes, static_cast<std::size_t>(n)), now_ms());
      pollfd more{STDIN_FILENO, POLLIN, 0};
      if (poll(&more, 1, 0) <= 0 || !(more.revents & POLLIN)) return;
    } else {
      // The end of the input, or the terminal has gone.
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) begin_closing();
      return;
    }
  }
}

// Waits in the operating system until input comes, a signal arrives or
// `timeout_ms` passes (negative: no limit); reads what came.
void Terminal::Session::wait_for_input(std::int64_t timeout_ms) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  int result;
  int error = 0;
  if (timeout_ms == 0) {
    result = poll(&input, 1, 0);
    error = errno;
  } else {
    // The flags are looked at with the signals blocked, and ppoll unblocks
    // them only while it waits: a signal cannot slip in between.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int s : handled_signals) sigaddset(&blocked, s);
    sigprocmask(SIG_BLOCK, &blocked, &previous);
    if (signal_raised()) {
      sigprocmask(SIG_SETMASK, &previous, nullptr);
      return;
    }
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(timeout_ms / 1000);
    timeout.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    result = ppoll(&input, 1, timeout_ms < 0 ? nullptr : &timeout, &previous);
    error = errno;
    sigprocmask(SIG_SETMASK, &previous, nullptr);
  }
  if (result > 0) {
    if (input.revents & POLLNVAL)
      begin_closing();
    else
      read_input();
  } else if (result < 0 && error != EINTR) {
    begin_closing();
  }
}

bool Terminal::Session::wait_until(std::optional<std::int64_t> until_ms) {
  attend_signals();
  if (way_out.closing()) return true;  // a closed input is not looked at again
  wait_for_input(0);
  for (;;) {
    attend_signals();
    if (way_out.closing()) return true;
    const std::int64_t now = now_ms();
    decoder.advance(now);
    if (decoder.has_key()) settle_rows(now);
    if (decoder.has_key() && !keys_held()) {
      flush_if_due(now);
      return true;
    }
    if (until_ms && now >= *until_ms) {
      flush_if_due(now);
      return false;
    }
    // The screen goes out before the wait, or as soon as the rate allows.
    std::optional<std::int64_t> wake = until_ms;
    auto earliest = [&wake](std::int64_t t) { wake = wake ? std::min(*wake, t) : t; };
    if (dirty()) {
      if (now - last_flush_ms >= frame_ms)
        flush(now);
      else
        earliest(last_flush_ms + frame_ms);
    }
    if (std::optional<std::int64_t> deadline = decoder.deadline()) earliest(*deadline);
    wait_for_input(wake ? std::max<std::int64_t>(*wake - now, 1) : -1);
  }
}

void Terminal::Session::count_closing_call() {
  if (way_out.closing()) way_out.call(now_ms());
}

// --- output ------------------------------------------------------------------

bool Terminal::Session::dirty() const {
  if (restored) return false;
  if (!drawn_valid) return true;
  if (screen.cursor_column() != drawn_column || screen.cursor_row() != drawn_row) return true;
  const int visibility = cursor_visibility();
  if (visibility != drawn_cursor_visibility) return true;
  for (int row = 1; row <= screen_rows; ++row)
    for (int column = 1; column <= screen_columns; ++column)
      if (!(screen.cell(column, row) == drawn[static_cast<std::size_t>((row - 1) * screen_columns + column - 1)]))
        return true;
  return false;
}

void Terminal::Session::draw_cell(int column, int row, const Cell& cell) {
  const term::CellStyle style = term::cell_style(cell.attribute, depth);
  attr_t attributes = A_NORMAL;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.reverse) attributes |= A_REVERSE;
  const Glyph& glyph = glyphs[cell.character];
  if (glyph.wide) {
    const wchar_t text[2] = {glyph.wide_char, L'\0'};
    cchar_t character;
    setcchar(&character, text, attributes, static_cast<short>(style.pair), nullptr);
    mvwadd_wch(stdscr, row - first_row, column - 1, &character);  // the last cell gives ERR, but is drawn
  } else {
    mvwaddch(stdscr, row - first_row, column - 1, glyph.narrow | attributes | COLOR_PAIR(style.pair));
  }
}

// 0 hidden, 1 the terminal's normal cursor, 2 the block. The cursor is shown
// first and then given its shape: in tmux and screen the "very visible"
// control of curses' visibility 2 does not show a hidden cursor. The block
// comes from the terminal's cursor-style control (terminfo Ss) where there is
// one, else from the "very visible" cursor (a block on the Linux console).
void Terminal::Session::show_cursor(int visibility) {
  static char style_name[] = "Ss";
  const char* style = tigetstr(style_name);
  const bool has_style = style != nullptr && style != reinterpret_cast<const char*>(-1);
  if (visibility == 0) {
    curs_set(0);
    return;
  }
  curs_set(1);
  // putp writes through stdio, curs_set at once: the flush keeps the order.
  if (visibility == 2 && has_style) {
    putp(tiparm(style, 2));  // steady block
    std::fflush(stdout);
    cursor_styled = true;
  } else if (visibility == 2) {
    curs_set(2);
  } else if (cursor_styled) {
    putp(tiparm(style, 0));  // the terminal's own cursor again
    std::fflush(stdout);
    cursor_styled = false;
  }
}

void Terminal::Session::flush(std::int64_t now) {
  last_flush_ms = now;
  if (restored) return;
  const auto start_afresh = [this] {
    clearok(curscr, TRUE);
    werase(stdscr);
    drawn_valid = false;
    drawn_column = drawn_row = drawn_cursor_visibility = -1;
  };
  const std::optional<int> fit = first_row_that_fits();
  if (!fit) {
    if (!message_shown) {
      start_afresh();
      message_shown = true;
      show_size_message();
      ask_to_grow();
    }
    // What the screen holds now counts as seen: the choice is made again
    // when it changes.
    for (int row = 1; row <= screen_rows; ++row)
      for (int column = 1; column <= screen_columns; ++column)
        drawn[static_cast<std::size_t>((row - 1) * screen_columns + column - 1)] = screen.cell(column, row);
    drawn_valid = true;
    drawn_column = screen.cursor_column();
    drawn_row = screen.cursor_row();
    drawn_cursor_visibility = cursor_visibility();
    return;
  }
  if (message_shown || *fit != first_row) {
    start_afresh();  // the screen in another place of the terminal
    message_shown = false;
    first_row = *fit;
  }
  const int last_row = std::min(screen_rows, first_row + LINES - 1);
  bool changed = !drawn_valid;
  for (int row = 1; row <= screen_rows; ++row) {
    for (int column = 1; column <= screen_columns; ++column) {
      const Cell& cell = screen.cell(column, row);
      Cell& shown = drawn[static_cast<std::size_t>((row - 1) * screen_columns + column - 1)];
      if (drawn_valid && cell == shown) continue;
      if (row >= first_row && row <= last_row) draw_cell(column, row, cell);
      shown = cell;
      changed = true;
    }
  }
  drawn_valid = true;
  const int visibility = cursor_visibility();
  if (visibility != drawn_cursor_visibility) {
    show_cursor(visibility);
    drawn_cursor_visibility = visibility;
    changed = true;
  }
  if (screen.cursor_column() != drawn_column || screen.cursor_row() != drawn_row) {
    drawn_column = screen.cursor_column();
    drawn_row = screen.cursor_row();
    changed = true;
  }
  if (!changed) return;
  // A hidden cursor may stand on the row that is not shown.
  wmove(stdscr, std::clamp(drawn_row - first_row, 0, std::max(LINES - 1, 0)), drawn_column - 1);
  wnoutrefresh(stdscr);
  doupdate();
}

// For the keyboard calls that do not wait: the cells are compared at most
// once a frame, so a busy loop that polls the keyboard stays fast.
void Terminal::Session::flush_if_due(std::int64_t now) {
  if (now - last_flush_ms < frame_ms || now - last_look_ms < frame_ms) return;
  last_look_ms = now;
  if (dirty()) flush(now);
}

void Terminal::Session::update_size() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0)
    resize_term(size.ws_row, size.ws_col);
}

std::optional<int> Terminal::Session::first_row_that_fits() const {
  if (COLS < screen_columns || LINES < screen_rows - 1) return std::nullopt;
  if (LINES >= screen_rows || row_is_background(screen_rows)) return 1;
  if (row_is_background(1)) return 2;
  return std::nullopt;
}

// Blanks in the colour that most of the screen has, and not the row the
// user types on.
bool Terminal::Session::row_is_background(int row) const {
  if (screen.cursor_shape() != CursorShape::hidden && screen.cursor_row() == row) return false;
  std::array<int, 8> backgrounds{};
  for (int r = 1; r <= screen_rows; ++r)
    for (int column = 1; column <= screen_columns; ++column) ++backgrounds[(screen.cell(column, r).attribute >> 4) & 7];
  const int background = static_cast<int>(std::max_element(backgrounds.begin(), backgrounds.end()) - backgrounds.begin());
  for (int column = 1; column <= screen_columns; ++column) {
    const Cell& cell = screen.cell(column, row);
    const bool blank = cell.character == ' ' || cell.character == 0 || cell.character == 255;
    if (!blank || ((cell.attribute >> 4) & 7) != background) return false;
  }
  return true;
}

// Everything again, on a terminal whose contents are unknown.
void Terminal::Session::redraw_all() {
  if (restored) return;
  clearok(curscr, TRUE);
  werase(stdscr);
  drawn_valid = false;
  drawn_column = drawn_row = drawn_cursor_visibility = -1;
  message_shown = false;
  flush(now_ms());
}

void Terminal::Session::show_size_message() {
  char text[256];
  std::snprintf(text, sizeof text,
                "This program needs a terminal of 80 x 25 characters; this one has %d x %d. "
                "Enlarge the window to go on (keys wait until then), or press Ctrl-C to abort.",
                COLS, LINES);
  // Word-wrapped into whatever width there is.
  std::vector<std::string> lines(1);
  std::string word;
  const std::size_t width = static_cast<std::size_t>(std::max(COLS, 1));
  auto place = [&](const std::string& w) {
    if (!lines.back().empty() && lines.back().size() + 1 + w.size() > width) lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += w;
  };
  for (const char* p = text;; ++p) {
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) place(word);
      word.clear();
      if (*p == '\0') break;
    } else {
      word += *p;
    }
  }
  wattrset(stdscr, A_NORMAL);
  for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < LINES; ++i)
    mvwaddnstr(stdscr, static_cast<int>(i), 0, lines[i].c_str(), COLS);
  curs_set(0);
  wnoutrefresh(stdscr);
  doupdate();
}

}  // namespace adc8

// --- the interface -----------------------------------------------------------

namespace adc8 {

Terminal::Terminal(const TextScreen& screen) : session_(std::make_unique<Session>(screen)) {
  if (session_active) throw TerminalUnavailable("the terminal is in use already");
  session_->set_up();
  session_active = true;
}

Terminal::~Terminal() { restore(); }

void Terminal::restore() {
  if (!session_->restored) {
    session_->restore();
    session_active = false;
  }
}

void Terminal::flush() {
  if (!session_->restored && session_->dirty()) session_->flush(now_ms());
}

void Terminal::send_before_wait(std::uint64_t wait_us) {
  Session& s = *session_;
  if (s.restored) return;
  const std::int64_t now = now_ms();
  if (wait_us < static_cast<std::uint64_t>(frame_ms) * 1000) {
    s.flush_if_due(now);
    return;
  }
  s.last_look_ms = now;
  if (s.dirty()) s.flush(now);
}

// A SIGTERM or SIGHUP not yet attended to counts already.
bool Terminal::closing() const { return session_->way_out.closing() || end_requested != 0; }

void Terminal::set_text_entry(bool on) { session_->decoder.set_text_entry(on); }

bool Terminal::key_waiting() {
  Session& s = *session_;
  s.attend_signals();
  s.count_closing_call();
  if (s.way_out.closing()) return true;
  // The terminal is looked at once a millisecond at most, and in between the
  // answer is what is known: a display that reads the card as fast as it
  // converts asks after every reading or pass, and a system call each time
  // would cost it a good part of its readings. A key still acts within a
  // millisecond. Read even with a key waiting: the keyboard buffer fills and
  // drops as on the PC while the program is busy.
  const std::int64_t now = now_ms();
  if (now != s.last_input_look_ms) {
    s.last_input_look_ms = now;
    s.wait_for_input(0);
    s.attend_signals();
    if (s.way_out.closing()) return true;
    s.decoder.advance(now);
    if (s.decoder.has_key()) s.settle_rows(now);
  }
  s.flush_if_due(now);
  return s.decoder.has_key() && !s.keys_held();
}

bool Terminal::key_waiting_idle(int max_ms) {
  Session& s = *session_;
  s.attend_signals();
  s.count_closing_call();
  return s.wait_until(now_ms() + std::max(max_ms, 0));
}

int Terminal::read_key() {
  Session& s = *session_;
  s.attend_signals();
  s.count_closing_call();
  for (;;) {
    s.wait_until(std::nullopt);
    // From the end of the session on, F10 again and again; a scan code that
    // is due comes first.
    if (s.way_out.closing()) return s.way_out.next_code();
    if (s.decoder.has_key() && !s.keys_held()) return s.way_out.deliver(s.decoder.take_key());
  }
}

}  // namespace adc8
