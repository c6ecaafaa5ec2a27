#include "platform/display_width.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/texts.h"

TEST(DisplayWidth, CountsColumnsAsATerminalShowsThem) {
  const struct {
    std::string text;
    std::size_t columns;
  } cases[] = {
      {"", 0},
      {"plain.txt", 9},
      {"caf\xc3\xa9", 4},               // precomposed e with acute
      {"cafe\xcc\x81", 4},              // e and a combining acute
      {"\xe5\x86\x99\xe7\x9c\x9f", 4},  // two CJK ideographs
      {"\xea\xb0\x80", 2},              // a Hangul syllable
      {"\xef\xbc\xa1", 2},              // fullwidth A
      {"\xf0\x9f\x93\xb7", 2},          // an emoji
      {"a\xe2\x80\x8d"
       "b",
       2},  // zero width joiner
      {"a\xc2\xad"
       "b",
       3},              // the soft hyphen shows
      {"\\x1B[2J", 7},  // an escape as it is shown
      // Not UTF-8: one column a byte, the whole text.
      {"\xe9t\xe9", 3},         // Latin-1
      {"caf\xc3\xa9\xff", 6},   // valid, then a stray byte
      {"\xc3", 1},              // cut short
      {"\xc0\xaf", 2},          // overlong
      {"\xed\xa0\x80", 3},      // a surrogate
      {"\xf4\x90\x80\x80", 4},  // above U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayWidth(c.text), c.columns) << Printable(c.text);
  }
}
