// The screen-line buffer behind the console: what the current line of the
// screen shows, and the bytes that bring a terminal from one state of the
// line to another. Pure functions, so they are tested without a terminal.
#ifndef VELMOR_PLATFORM_POSIX_SCREEN_LINE_H_
#define VELMOR_PLATFORM_POSIX_SCREEN_LINE_H_

#include <cstddef>
#include <string_view>

// Long enough for any text of the program, escaped names included; bytes
// beyond it are dropped.
inline constexpr int kScreenLineMax = 2200;

struct ScreenLine {
  char Text[kScreenLineMax];
  int Length = 0;  // characters standing on the line
  int Cursor = 0;  // 0-based column of the cursor
};

// Writes text at the cursor, overwriting, padding a gap with blanks.
void LinePut(ScreenLine& line, std::string_view text);

// Moves the cursor to column (from 1) unless it lies beyond width.
void LineGoto(ScreenLine& line, int column, int width);

void LineClear(ScreenLine& line);

// Terminal bytes that turn what shown has into what line has, cursor
// included, written to out (room for 2 * kScreenLineMax + 32 bytes); shown
// becomes line. Returns the count of bytes.
std::size_t RenderTerminalUpdate(const ScreenLine& line, ScreenLine& shown,
                                 char* out);

// Decimal digits of number into out (room for 21 bytes); returns the count.
std::size_t FormatDecimal(long long number, char* out);

#endif  // VELMOR_PLATFORM_POSIX_SCREEN_LINE_H_
