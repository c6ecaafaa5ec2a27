// The text console: standard output and input.
//
// The console keeps the current screen line in a buffer: writing at a column
// overwrites what stood there (padding with blanks), so the line always holds
// what the screen shows. Where the output goes decides how it is sent:
// - a terminal: the line is redrawn with ECMA-48 sequences when it ends,
//   before input is read, at ConsoleFlush, and otherwise at most every 1/60 s
//   while it changes, so a running count costs a few writes a second, not
//   one a number. The width comes from the terminal at start (80 when it
//   reports none).
// - anything else (a pipe, a file): each line is written with CR LF when it
//   ends; before input is read and at ConsoleFlush an unended line is written
//   without CR LF; clearing the screen writes nothing. The width is 80. A
//   transcript thus shows the final state of every screen line.
// Where the host differs from OS/2: output is not sent at once. The console
// never stops the program: SIGPIPE is ignored and a failed write is dropped.
#ifndef VELMOR_PLATFORM_CONSOLE_H_
#define VELMOR_PLATFORM_CONSOLE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/short_text.h"

// Output for Unix tools instead of a screen: from now on each line is written
// to stream when it ends, followed by LF alone, with no terminal sequences
// whatever the stream is. Call it before any output. Records, once chosen,
// stay.
enum class ConsoleStream { kStandardOutput, kStandardError };
void ConsoleUseUnixLines(ConsoleStream stream);

// Records for programs instead of a screen: from now on the screen's lines
// are dropped, ConsoleWriteDirect writes to standard error, and standard
// output carries only what ConsoleWriteRecord is given. Call it before any
// output.
void ConsoleUseRecords();

// Sends bytes (whole records, each with its LF) to standard output as they
// are, gathered into large writes; ConsoleFlush sends the rest. Only after
// ConsoleUseRecords.
void ConsoleWriteRecord(std::string_view bytes);

// Writes text at the cursor, which moves past it.
void ConsoleWrite(std::string_view text);

// Writes outside input (an argument, a file name) with every control byte,
// C1 controls included, shown as \xNN (platform/escape.h), so it cannot
// steer the terminal.
void ConsoleWriteEscaped(std::string_view text);

// Columns of the screen that ConsoleWriteEscaped's text takes (see
// DisplayWidth), so that what follows it lines up on a terminal.
std::size_t EscapedWidth(std::string_view text);

// Decimal, a leading "-" for negative values, no leading zeros or blanks.
void ConsoleWriteNumber(std::int64_t number);

// CR LF (LF for Unix lines); the cursor then stands in column 1 of a new,
// empty line.
void ConsoleEndLine();

// True while nothing stands on the current line.
[[nodiscard]] bool ConsoleLineIsEmpty();

// Every cell blank, the cursor in column 1 of row 1.
void ConsoleClearScreen();

// Moves the cursor to a column (from 1) of the current row; a column beyond
// the screen leaves it where it is.
void ConsoleGotoColumn(int column);

// Reads bytes up to CR or LF, at most 255 kept; Ctrl-Z or the end of input
// also ends the line. Pending output is sent first.
void ConsoleReadLine(ShortText& line);

// Sends what the screen line holds and has not been sent, and the records
// gathered. Call it at exit.
void ConsoleFlush();

// Output held back. While the console holds, what it would send (the
// screen's bytes and the records) is kept instead, in order, until it is
// taken and sent by ConsoleSendHeld: a walk holds what it shows of the
// directories it plans ahead of their moves, and shows each just before
// them. Only between lines (ConsoleLineIsEmpty) is what is held taken, so
// that each piece sent is whole lines.
struct HeldOutput {
  std::string Screen;   // for the screen's stream
  std::string Records;  // records, after ConsoleUseRecords
};
void ConsoleHold();
// What was held since the last take; the console goes on holding.
HeldOutput ConsoleTakeHeld();
// Sends from now on; what is still held is given back, not sent.
[[nodiscard]] HeldOutput ConsoleStopHolding();
void ConsoleSendHeld(const HeldOutput& held);

// Sends pending output, then bytes, past the line buffer. Safe in a signal
// handler: it makes only write(2) calls and never allocates.
void ConsoleWriteDirect(std::string_view bytes);

#endif  // VELMOR_PLATFORM_CONSOLE_H_
