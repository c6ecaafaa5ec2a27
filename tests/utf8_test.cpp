/*
 * Checks the UTF-8 decoder at the edges of what is well-formed. One table decodes a single
 * character at a given offset and compares its length and code point; the other asks whether a
 * whole text is valid. Both cover overlong forms, surrogates, values past U+10FFFF and sequences
 * cut short.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

TEST(DecodeUtf8, WellFormedCharactersAndNothingElse) {
  struct Case {
    const char* what;
    // A std::string, not a char pointer, so that a NUL byte can be part of the text; that row
    // gives its length explicitly because a literal would end at the NUL.
    std::string text;
    std::size_t at;
    // For the emoji, F0 9F 93 B7 carries the bits 0, 1F, 13 and 37, which join in groups of six to
    // 0x1F4F7.
    char32_t code;       // when length is not 0
    std::size_t length;  // 0: no character begins at
  } cases[] = {
      {"ASCII", "A", 0, U'A', 1},
      {"NUL", std::string(1, '\0'), 0, 0, 1},
      {"DEL", "\x7f", 0, 0x7F, 1},
      {"least of two bytes", "\xc2\x80", 0, 0x80, 2},
      {"most of two bytes", "\xdf\xbf", 0, 0x7FF, 2},
      {"least of three bytes", "\xe0\xa0\x80", 0, 0x800, 3},
      {"just below the surrogates", "\xed\x9f\xbf", 0, 0xD7FF, 3},
      {"just above the surrogates", "\xee\x80\x80", 0, 0xE000, 3},
      {"most of three bytes", "\xef\xbf\xbf", 0, 0xFFFF, 3},
      {"least of four bytes", "\xf0\x90\x80\x80", 0, 0x10000, 4},
      {"an emoji", "\xf0\x9f\x93\xb7", 0, 0x1F4F7, 4},
      {"the greatest code point", "\xf4\x8f\xbf\xbf", 0, 0x10FFFF, 4},
      {"inside a text", "a\xc3\xa9z", 1, 0xE9, 2},
      {"overlong NUL", std::string("\xc0\x80", 2), 0, 0, 0},
      {"overlong 'A'", "\xc1\x81", 0, 0, 0},
      {"overlong U+07FF", "\xe0\x9f\xbf", 0, 0, 0},
      {"overlong U+FFFF", "\xf0\x8f\xbf\xbf", 0, 0, 0},
      {"least surrogate", "\xed\xa0\x80", 0, 0, 0},
      {"greatest surrogate", "\xed\xbf\xbf", 0, 0, 0},
      {"U+110000", "\xf4\x90\x80\x80", 0, 0, 0},
      {"lead of beyond U+13FFFF", "\xf5\x80\x80\x80", 0, 0, 0},
      {"five-byte form", "\xf8\x88\x80\x80\x80", 0, 0, 0},
      {"FF", "\xff", 0, 0, 0},
      {"lone continuation", "\x80", 0, 0, 0},
      {"inside a character", "a\xc3\xa9z", 2, 0, 0},
      {"two bytes cut by the end", "\xc3", 0, 0, 0},
      {"three bytes cut by the end", "ab\xe2\x82", 2, 0, 0},
      {"four bytes cut by the end", "\xf0\x9f\x93", 0, 0, 0},
      {"cut by an ASCII byte", "\xe2\x82z", 0, 0, 0},
      {"cut by another lead", "\xc3\xc3\xa9", 0, 0, 0},
      {"continued past its length", "\xc3\xa9\xa9", 0, 0xE9, 2},
  };
  for (const Case& c : cases) {
    const Utf8Char found = DecodeUtf8(c.text, c.at);
    EXPECT_EQ(found.Length, c.length) << c.what;
    // After a failed decode only the zero length is promised, so the code is not compared.
    if (c.length != 0) {
      EXPECT_EQ(found.Code, c.code) << c.what;
    }
  }
}

TEST(IsUtf8, TheWholeTextIsWellFormed) {
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"abc", true},
      {"\xc3\xa9", true},
      {"\xc3\x84\xe2\x82\xac\xf0\x9f\x93\xb7", true},
      {"\xed\x9f\xbf", true},       // U+D7FF
      {"\xf4\x8f\xbf\xbf", true},   // U+10FFFF
      {"\xc3", false},              // cut short
      {"\xc0\x80", false},          // overlong NUL
      {"\xc0\xaf", false},          // overlong "/"
      {"\xe0\x80\xaf", false},      // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\x9b", false},              // a lone continuation byte
      {"\x84", false},
      {"\xff", false},
      {"\xc3\xa9\xff", false},  // well-formed up to its last byte
  };
  for (const Case& c : cases) {
    // PrintToString escapes bytes that are not printable, which keeps the message for a malformed
    // text readable.
    EXPECT_EQ(IsUtf8(c.text), c.utf8) << testing::PrintToString(c.text);
  }
}
