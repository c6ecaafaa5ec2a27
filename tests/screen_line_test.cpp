/*
 * Checks a buffer for one screen line, written at a movable cursor, and the shortest output that
 * brings a terminal up to date with it. LineGoto and LinePut change the buffer, and
 * RenderTerminalUpdate compares it with a second ScreenLine that records what the terminal shows.
 * The number formatter is tested at the end.
 */
#include "platform/posix/screen_line.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

std::string Text(const ScreenLine& line) {
  return std::string(line.Text, static_cast<std::size_t>(line.Length));
}

// The call also brings shown up to date, so successive calls in a test build on each other.
std::string Update(const ScreenLine& line, ScreenLine& shown) {
  char out[2 * kScreenLineMax + 32];
  return std::string(out, RenderTerminalUpdate(line, shown, out));
}

}  // namespace

TEST(ScreenLine, WritingAtAColumnOverwritesAndPads) {
  ScreenLine line;
  LinePut(line, " Processing loop 1/2 ...");
  // Columns count from 1. The text fills 24 of them, so 15 blanks reach column 39 and the digit
  // lands in column 40.
  LineGoto(line, 40, 80);
  LinePut(line, "9");
  EXPECT_EQ(Text(line),
            " Processing loop 1/2 ..." + std::string(15, ' ') + "9");
  LineGoto(line, 40, 80);
  LinePut(line, "10");
  LineGoto(line, 40, 80);
  LinePut(line, "11");
  EXPECT_EQ(Text(line).substr(39), "11")
      << "a longer count covers the shorter one";
  LineGoto(line, 60, 80);
  LinePut(line, "Done");
  EXPECT_EQ(Text(line).size(), 63u);
  EXPECT_EQ(Text(line).substr(41), std::string(18, ' ') + "Done");
}

TEST(ScreenLine, AColumnBeyondTheScreenLeavesTheCursor) {
  ScreenLine line;
  LinePut(line, "abc");
  LineGoto(line, 60, 40);
  LinePut(line, "Done");
  EXPECT_EQ(Text(line), "abcDone");
  // Column 0 does not exist either, so the cursor stays behind the 7 characters written.
  LineGoto(line, 0, 40);
  EXPECT_EQ(line.Cursor, 7);
}

TEST(ScreenLine, TerminalUpdatesSendOnlyWhatChanged) {
  ScreenLine line, shown;
  LinePut(line, " Files");
  EXPECT_EQ(Update(line, shown), " Files");
  EXPECT_EQ(Update(line, shown), "") << "nothing changed, nothing sent";
  LineGoto(line, 40, 80);
  LinePut(line, "1234");
  EXPECT_EQ(Update(line, shown), std::string(33, ' ') + "1234");
  LineGoto(line, 40, 80);
  // "1234" and "1299" first differ in their third digit, in column 42, so the cursor is sent there
  // and only "99" follows.
  LinePut(line, "1299");
  EXPECT_EQ(Update(line, shown), "\x1b[42G99")
      << "from the first changed column";
  LineGoto(line, 40, 80);
  EXPECT_EQ(Update(line, shown), "\x1b[40G") << "the cursor follows";
  LinePut(line, "1300");
  EXPECT_EQ(Update(line, shown), "\x1b[41G300");
}

TEST(ScreenLine, TooLongTextIsDroppedNotOverrun) {
  ScreenLine line;
  LinePut(line, std::string(kScreenLineMax + 50, 'x'));
  EXPECT_EQ(line.Length, kScreenLineMax);
  // The cursor goes to the last column, where at most one of the two characters has room.
  LineGoto(line, kScreenLineMax, kScreenLineMax + 100);
  LinePut(line, "yz");
  EXPECT_EQ(line.Length, kScreenLineMax);
}

TEST(FormatDecimal, NoLeadingZerosOrBlanks) {
  struct Case {
    long long number;
    const char* text;
  } cases[] = {{0, "0"},
               {7, "7"},
               {99999, "99999"},
               {-42, "-42"},
               {LLONG_MIN, "-9223372036854775808"}};
  for (const Case& c : cases) {
    // The longest result, LLONG_MIN, takes 20 characters: a sign and 19 digits. Its positive
    // counterpart does not fit a long long.
    char out[21];
    EXPECT_EQ(std::string(out, FormatDecimal(c.number, out)), c.text);
  }
}
