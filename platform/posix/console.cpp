// The console on POSIX: the screen-line buffer sent to standard output,
// redrawn in place on a terminal, written line by line anywhere else.
#include "platform/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "platform/display_width.h"
#include "platform/escape.h"
#include "platform/posix/screen_line.h"
#include "platform/posix/system_calls.h"
#include "platform/posix/write_all.h"

namespace {

constexpr long kRedrawNanoseconds = 1'000'000'000L / 60;

struct Console {
  bool Ready = false;
  bool Terminal = false;
  int Fd = STDOUT_FILENO;
  bool UnixLines = false;  // LF alone after each line
  bool Records = false;    // the screen's lines are dropped
  std::string Pending;     // records not yet sent
  bool Holding = false;
  HeldOutput Held;
  int Width = 80;
  ScreenLine Line;
  ScreenLine Shown;  // what has been sent of the line
  timespec LastRedraw = {0, 0};
  char Out[2 * kScreenLineMax + 32];
};

Console console;

void SendBytes(int fd, const char* bytes, std::size_t count) {
  // What cannot be written is dropped: output never stops a run.
  (void)WriteAll(fd, bytes, count);
}

// The screen's bytes, sent or held.
void SendScreen(const char* bytes, std::size_t count) {
  if (count == 0) return;
  if (console.Holding) {
    console.Held.Screen.append(bytes, count);
  } else {
    SendBytes(console.Fd, bytes, count);
  }
}

void Open() {
  if (console.Ready) return;
  console.Ready = true;
  signal(SIGPIPE, SIG_IGN);
  console.Terminal = isatty(STDOUT_FILENO) == 1;
  winsize size;
  if (console.Terminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 &&
      size.ws_col > 0) {
    console.Width = size.ws_col;
  }
}

// Sends the unsent part of the line; with line_end, CR LF after it.
void Send(bool line_end) {
  if (console.Records) return;
  std::size_t n = 0;
  if (console.Terminal) {
    n = RenderTerminalUpdate(console.Line, console.Shown, console.Out);
    ReadRedrawClock(console.LastRedraw);
  } else {
    for (int i = console.Shown.Length; i < console.Line.Length; ++i) {
      console.Out[n++] = console.Line.Text[i];
    }
    console.Shown.Length = console.Line.Length;
  }
  if (line_end) {
    if (!console.UnixLines) console.Out[n++] = '\r';
    console.Out[n++] = '\n';
  }
  SendScreen(console.Out, n);
}

// A terminal is redrawn while the line changes, at most every 1/60 s.
void Changed() {
  if (!console.Terminal) return;
  timespec now;
  ReadRedrawClock(now);
  const long long elapsed =
      (now.tv_sec - console.LastRedraw.tv_sec) * 1'000'000'000LL +
      (now.tv_nsec - console.LastRedraw.tv_nsec);
  if (elapsed >= kRedrawNanoseconds) Send(false);
}

}  // namespace

void ConsoleUseUnixLines(ConsoleStream stream) {
  Open();
  if (console.Records) return;
  console.Terminal = false;
  console.Width = 80;
  console.UnixLines = true;
  console.Fd =
      stream == ConsoleStream::kStandardError ? STDERR_FILENO : STDOUT_FILENO;
}

void ConsoleUseRecords() {
  ConsoleUseUnixLines(ConsoleStream::kStandardError);
  console.Records = true;
}

void ConsoleWriteRecord(std::string_view bytes) {
  if (console.Holding) {
    console.Held.Records += bytes;
    return;
  }
  // Large writes: a record each would cost a system call a file.
  constexpr std::size_t kBatch = 64 * 1024;
  console.Pending += bytes;
  if (console.Pending.size() >= kBatch) {
    SendBytes(STDOUT_FILENO, console.Pending.data(), console.Pending.size());
    console.Pending.clear();
  }
}

void ConsoleWrite(std::string_view text) {
  Open();
  LinePut(console.Line, text);
  Changed();
}

void ConsoleWriteEscaped(std::string_view text) { ConsoleWrite(Escaped(text)); }

std::size_t EscapedWidth(std::string_view text) {
  return DisplayWidth(Escaped(text));
}

void ConsoleWriteNumber(std::int64_t number) {
  char digits[21];
  ConsoleWrite(std::string_view(digits, FormatDecimal(number, digits)));
}

void ConsoleEndLine() {
  Open();
  Send(true);
  LineClear(console.Line);
  LineClear(console.Shown);
}

bool ConsoleLineIsEmpty() { return console.Line.Length == 0; }

void ConsoleClearScreen() {
  Open();
  LineClear(console.Line);
  LineClear(console.Shown);
  if (console.Terminal) SendScreen("\x1b[H\x1b[2J", 7);
}

void ConsoleGotoColumn(int column) {
  Open();
  LineGoto(console.Line, column, console.Width);
  Changed();
}

void ConsoleReadLine(ShortText& line) {
  ConsoleFlush();
  Assign(line, "");
  char c;
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || c == '\r' || c == '\n' || c == '\x1a') break;
    if (line.Length < kShortTextMax) line.Chars[line.Length++] = c;
  }
  // The typed line end took the cursor to a new line of the screen.
  LineClear(console.Line);
  LineClear(console.Shown);
}

void ConsoleFlush() {
  Open();
  Send(false);
  SendBytes(STDOUT_FILENO, console.Pending.data(), console.Pending.size());
  console.Pending.clear();
}

void ConsoleHold() { console.Holding = true; }

HeldOutput ConsoleTakeHeld() {
  HeldOutput held;
  std::swap(held, console.Held);
  return held;
}

HeldOutput ConsoleStopHolding() {
  console.Holding = false;
  return ConsoleTakeHeld();
}

void ConsoleSendHeld(const HeldOutput& held) {
  SendScreen(held.Screen.data(), held.Screen.size());
  if (!held.Records.empty()) ConsoleWriteRecord(held.Records);
}

void ConsoleWriteDirect(std::string_view bytes) {
  // Never what is held: this may run in a signal handler, which must not
  // grow a string.
  if (console.Ready && !console.Holding) Send(false);
  SendBytes(console.Fd, bytes.data(), bytes.size());
}
