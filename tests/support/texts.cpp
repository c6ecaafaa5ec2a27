// The texts a run is expected to show.
#include "tests/support/texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "screens/maker.h"

// Builds the texts velmor is expected to print and checks transcripts against them. Line builders
// such as BannerLines and RunLines return lines without their ends; Screen closes each with a
// carriage return and line feed, PlainText with a line feed alone. UpTo sets the columns that the
// run lines share. ExpectQuietRun and ExpectStopped split a run's output with TranscriptLines and
// compare it with the fixed lines, using Printable to make control bytes visible in failure
// messages.
std::string Screen(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// An empty list gives an empty string, not an empty line.
std::string PlainText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Columns count from 1: UpTo("ab", 40) pads to 39 characters, so text appended next starts at
// column 40. Longer text is kept whole rather than cut, and column must be at least 1.
std::string UpTo(std::string text, std::size_t column) {
  text.resize(std::max(text.size(), column - 1), ' ');
  return text;
}

// Ends with an empty line; RunLines adds another, so two blank lines stand between the banner and
// the found count.
std::vector<std::string> BannerLines() {
  const std::string stars(79, '*');
  return {stars,
          std::string(" VELMOR - Version 0.9.1  OS/2  23JUN2000       ") +
              kMakerBannerCredit,
          stars,
          "     Type:   \"VELMOR /?\"   to show helping text.",
          "             \"VELMOR /q\"   to hide display massages.",
          stars,
          ""};
}

// The read-only line appears only for a count above zero. RunLines(3, 1) gives 13 lines: seven of
// banner, a blank, the found count, the read-only line, two loop lines and a blank; RunLines(3, 0)
// gives 12.
std::vector<std::string> RunLines(int found, int read_only) {
  std::vector<std::string> lines = BannerLines();
  lines.push_back("");
  lines.push_back(UpTo(kFoundLabel, 40) + std::to_string(found));
  if (read_only > 0) lines.push_back(QuietReadOnlyLine(read_only));
  for (const char* loop : {kLoop1Label, kLoop2Label}) {
    // With nothing found the number is left out, but the outer UpTo still pads to 59 characters,
    // so "Done" stays at column 60.
    lines.push_back(
        UpTo(UpTo(loop, 40) + (found > 0 ? std::to_string(found) : ""), 60) +
        "Done");
  }
  lines.push_back("");
  return lines;
}

// RunLines uses this same line on the full screen, so a change here alters what is expected of
// both displays.
std::string QuietReadOnlyLine(int read_only) {
  return UpTo(UpTo(kReadOnlyLabel, 40) + std::to_string(read_only), 60) +
         "Attr. changed.";
}

// The prompt is appended outside Screen, so no line end is added after it and the cursor is
// expected to wait on that line.
std::string HelpScreen() {
  const std::string stars(79, '*');
  return Screen({stars,
                 "       VELMOR - 0.9.1  OS/2  23JUN2000 - Helping Information",
                 stars, "",
                 " This utility renames all files by the name of current "
                 "directory plus an index.",
                 "",
                 " The directory name is for example "
                 "\"C:\\PATH_ONE\\PATH_TWO\\PATH_THREE\"",
                 " Then all files (max. 99999) will be renamed by", "",
                 " PATH_THREE_00001.* up to PATH_THREE_99999.*", "",
                 " File names will be given according to 8.3 convention.", "",
                 stars, std::string(" ") + kMakerCreditLine,
                 std::string(" EMail:    ") + kMakerEmail,
                 std::string(" Homepage: ") + kMakerHomepage, stars, ""}) +
         kPressEnterLine;
}

// The lines carry no ends, so they must be joined, for instance by PlainText, before they are
// compared with raw output.
std::vector<std::string> UsageLines() {
  return {
      "Usage: velmor [MODIFIER]... [COMMAND]",
      "Rename every ordinary, non-empty file of the current directory to the",
      "directory's name, an underscore and a running number.",
      "",
      "  velmor                      rename, showing the full screen",
      "  velmor --quiet              rename quietly",
      "  velmor /q                   the same as --quiet; ignores what follows",
      "  velmor /?                   the help screen; waits for Enter",
      "  velmor --dry-run            show what a run would do; change nothing",
      "  velmor --undo [--dry-run]   give the last run's files their old names",
      "  velmor --dry-run --undo     the same as --undo --dry-run",
      "  velmor --recursive [COMMAND] a run, /q, --quiet, --dry-run or --undo",
      "                              here and in every directory below",
      "  velmor --json [COMMAND]     JSON Lines for programs, for a run,",
      "                              --quiet, --dry-run and --undo [--dry-run]",
      "  velmor --help               this text",
      "  velmor --version            the version",
      "  velmor --append [COMMAND]   files that carry a number keep it; the",
      "                              others get the numbers after the highest",
      "  velmor --append --widen     the same; where numbers need more digits,",
      "                              every file is renumbered at the new width",
      "",
      "Modifiers, before a run, --quiet or --dry-run:",
      "  --order=natural             number by the numbers in the names:",
      "                              IMG_2 before IMG_10",
      "  --order=mtime               number the oldest file first",
      "  --group                     one number for the files of one name",
      "                              before the extension, and their",
      "                              sidecars (IMG_1.CR2, .JPG, .CR2.xmp)",
      "",
      "Work files: $VELMOR_DRIVE_C, else $XDG_STATE_HOME/velmor,",
      "else ~/.local/state/velmor.",
      "Exit status: 0 when a run ends, done or stopped, and when --undo puts",
      "every file back; 1 when --undo leaves files (with --recursive, in any",
      "directory, or passes one over); 2 for an unknown option, an argument",
      "after a command that begins with --, or modifiers that do not go",
      "together. With --json: 0 when every file is done, 1 when the command",
      "stops or leaves files.",
      "See velmor(1).",
  };
}

// The option is inserted exactly as given, so a caller must pass it in the form the program echoes
// it. Lines end in a line feed alone, unlike those of Screen.
std::string UnknownOptionText(const std::string& echoed) {
  return "Unknown option: " + echoed + "\nTry 'velmor --help'.\n";
}

// Passes only if the quiet line comes first, the done line last and nothing but known lines
// between them; files_remain must match whether the "files remain" line was seen.
void ExpectQuietRun(const RunResult& result, bool files_remain) {
  EXPECT_EQ(result.ExitCode, 0);
  const std::vector<std::string> lines = TranscriptLines(result.Output);
  // An ASSERT, since front and back below need lines to look at; it returns from this function but
  // does not stop the calling test.
  ASSERT_GE(lines.size(), 2u) << Printable(result.Output);
  EXPECT_EQ(lines.front(), kQuietLine);
  EXPECT_EQ(lines.back(), kDoneLine) << Printable(result.Output);
  EXPECT_TRUE(result.Output.ends_with("\r\n"));
  bool remain = false;
  // Skips the first and last lines, already checked above; with exactly two lines the body never
  // runs.
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    if (lines[i] == kFilesRemainLine) {
      remain = true;
    } else {
      EXPECT_TRUE(lines[i] == kWaitingLine ||
                  lines[i].starts_with(kReadOnlyLabel) ||
                  lines[i].find(kKeepsNameLabel) != std::string::npos ||
                  lines[i].starts_with(kInterruptedLabel))
          << "unexpected line: " << Printable(lines[i]);
    }
  }
  EXPECT_EQ(remain, files_remain) << Printable(result.Output);
}

void ExpectStopped(const RunResult& result, const std::string& message) {
  ExpectStopped(result, message, "");
}

// A stopped run also exits with 0, so the stop can be told only from its lines: the quiet line,
// the message and, unless it is empty, the reason, with nothing after them.
void ExpectStopped(const RunResult& result, const std::string& message,
                   const std::string& reason) {
  EXPECT_EQ(result.ExitCode, 0);
  std::vector<std::string> lines = TranscriptLines(result.Output);
  // Waiting lines are dropped wherever they stand, so the comparison holds whether or not the run
  // had to wait.
  lines.erase(std::remove(lines.begin(), lines.end(), kWaitingLine),
              lines.end());
  std::vector<std::string> expected = {kQuietLine, message};
  if (!reason.empty()) expected.push_back(reason);
  EXPECT_EQ(lines, expected) << Printable(result.Output);
}

// Escapes everything outside printable ASCII, byte by byte, so "a" followed by a carriage return
// shows as a\x0d and a two-byte UTF-8 letter as two escapes.
std::string Printable(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    // Where char is signed, a byte such as 0xe9 would be negative and print as ffffffe9 without
    // this cast.
    const unsigned char u = static_cast<unsigned char>(c);
    // The backslash is escaped too, as \x5c, so a real one in the text cannot be mistaken for the
    // start of an escape.
    if (u < 0x20 || u > 0x7e || c == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      shown += hex;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string UndoableRunsLine(int runs) {
  return "Runs that velmor --undo can take back here: " + std::to_string(runs) +
         ".";
}

// Counts matches that do not overlap: "aa" occurs twice in "aaaa", not three times. The text must
// not be empty, because the search moves on by its length.
int Occurrences(const std::string& output, const std::string& text) {
  int count = 0;
  for (std::size_t at = output.find(text); at != std::string::npos;
       at = output.find(text, at + text.size())) {
    ++count;
  }
  return count;
}
