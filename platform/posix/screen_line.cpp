// The screen-line model of the console.
#include "platform/posix/screen_line.h"

#include <algorithm>
#include <cstring>

namespace {

// Keeps a model of one screen line and works out the terminal bytes for its changes. LinePut,
// LineGoto and LineClear alter only the model; RenderTerminalUpdate compares it with the copy
// rendered last and then overwrites that copy. The caller therefore has to send the returned
// bytes, or the copy no longer describes the terminal.
std::size_t PutColumnMove(int cursor, char* out) {
  // CHA: cursor to a column of the current row.
  std::size_t n = 0;
  out[n++] = '\x1b';
  out[n++] = '[';
  n += FormatDecimal(cursor + 1, out + n);
  out[n++] = 'G';
  return n;
}

}  // namespace

void LinePut(ScreenLine& line, std::string_view text) {
  if (line.Cursor > line.Length) {
    // With Cursor 5 and Length 2 the gap is 3, so blanks fill indexes 2 to 4; the cap keeps the
    // fill inside Text.
    const int gap = std::min(line.Cursor, kScreenLineMax) - line.Length;
    std::memset(line.Text + line.Length, ' ', static_cast<std::size_t>(gap));
    line.Length += gap;
  }
  for (const char c : text) {
    if (line.Cursor >= kScreenLineMax) break;
    line.Text[line.Cursor++] = c;
  }
  line.Length = std::max(line.Length, line.Cursor);
}

void LineGoto(ScreenLine& line, int column, int width) {
  if (column < 1 || column > width) return;
  line.Cursor = column - 1;
}

void LineClear(ScreenLine& line) {
  line.Length = 0;
  line.Cursor = 0;
}

std::size_t RenderTerminalUpdate(const ScreenLine& line, ScreenLine& shown,
                                 char* out) {
  // Skips the common prefix: from "abcd" to "abXd" first is 2, and only "Xd" is sent.
  int first = 0;
  while (first < line.Length && first < shown.Length &&
         line.Text[first] == shown.Text[first]) {
    ++first;
  }
  std::size_t n = 0;
  int at = shown.Cursor;
  if (first < line.Length) {
    if (at != first) n += PutColumnMove(first, out + n);
    const std::size_t count = static_cast<std::size_t>(line.Length - first);
    std::memcpy(out + n, line.Text + first, count);
    n += count;
    at = line.Length;
  }
  if (at != line.Cursor) n += PutColumnMove(line.Cursor, out + n);
  std::memcpy(shown.Text, line.Text, static_cast<std::size_t>(line.Length));
  shown.Length = line.Length;
  shown.Cursor = line.Cursor;
  return n;
}

std::size_t FormatDecimal(long long number, char* out) {
  char digits[20];
  std::size_t count = 0;
  // Work in negative numbers, so the smallest value needs no special case.
  long long rest = number < 0 ? number : -number;
  do {
    // The remainder is zero or negative here: -42 yields '2', then '4', so the digits are copied
    // out backwards below.
    digits[count++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  std::size_t n = 0;
  if (number < 0) out[n++] = '-';
  while (count > 0) out[n++] = digits[--count];
  return n;
}
