/*
 * Compares Escaped() with exact expected strings. Whether the whole text is valid UTF-8 decides
 * how bytes 0x80 to 0x9F are judged: one stray 0xFF at the end gets the 0x82 inside U+20AC
 * escaped.
 */
#include "platform/escape.h"

#include <gtest/gtest.h>

#include <string>

TEST(Escaped, EveryControlByteOfEitherEncodingAndNothingElse) {
  struct Case {
    const char* what;
    // Holds its own length because one input contains a NUL; that row passes 10 explicitly, or the
    // text would end after "a".
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain", "photo 1.jpg", "photo 1.jpg"},
      {"C0 and DEL", std::string("a\0b\x1b[2J\r\n\x7f", 10),
       "a\\x00b\\x1B[2J\\x0D\\x0A\\x7F"},
      {"UTF-8 letters stay", "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7",
       "\xc3\xa9t\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},
      // U+20AC holds the byte 0x82 and U+1F4F7 the byte 0x9F: not controls.
      {"UTF-8 C1: both bytes",
       "a\xc2\x9b"
       "2Jb\xc2\x80\xc2\x9f",
       "a\\xC2\\x9B2Jb\\xC2\\x80\\xC2\\x9F"},
      {"UTF-8 just past C1", "\xc2\xa0\xc2\xbf", "\xc2\xa0\xc2\xbf"},
      {"not UTF-8: raw C1",
       "a\x9b"
       "2J\x80\xa0\xff",
       "a\\x9B2J\\x80\xa0\xff"},
      {"not UTF-8 by one byte: every raw C1 byte", "\xe2\x82\xac\xc2\x9b\xff",
       "\xe2\\x82\xac\xc2\\x9B\xff"},
      {"C0 in a text that is not UTF-8", "\xff\x1b", "\xff\\x1B"},
  };
  for (const Case& c : cases) {
    // A mismatch doesn't stop the loop, so the label tells which rows failed.
    EXPECT_EQ(Escaped(c.text), c.shown) << c.what;
  }
}
