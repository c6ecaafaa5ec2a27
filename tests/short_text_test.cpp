/*
 * Checks a text of at most 255 characters that keeps what fits and records the loss in Cut. The
 * mark survives later shortening and passes to a text that a cut one is appended to, while Assign
 * starts afresh. A caller can therefore build a text in several steps and test Cut once at the
 * end.
 */
#include "platform/short_text.h"

#include <gtest/gtest.h>

#include <string>

TEST(ShortText, AppendCutsAt255AndTheMarkStays) {
  ShortText text = MakeText(std::string(250, 'a'));
  EXPECT_FALSE(text.Cut);
  // 250 + 7 makes 257, so "bcdef" still fits and "gh" is lost.
  Append(text, "bcdefgh");
  EXPECT_EQ(text.Length, 255);
  EXPECT_TRUE(text.Cut);
  EXPECT_EQ(View(text).substr(250), "bcdef");

  ShortText copy = text;
  Delete(copy, 1, 10);
  KeepFirst(copy, 3);
  EXPECT_TRUE(copy.Cut) << "a text made from a cut one stays marked";

  ShortText joined = MakeText("x");
  Append(joined, text);
  EXPECT_TRUE(joined.Cut);
  Assign(joined, "fresh");
  EXPECT_FALSE(joined.Cut);
}

TEST(ShortText, ExactlyFullIsNotCut) {
  ShortText text = MakeText(std::string(255, 'a'));
  EXPECT_FALSE(text.Cut);
  Append(text, "");
  EXPECT_FALSE(text.Cut);
  Append(text, "b");
  EXPECT_TRUE(text.Cut);
}

TEST(ShortText, PosIsOneBasedAndZeroWhenAbsent) {
  const ShortText text = MakeText("C:\\A\\B");
  // The text also has a backslash at position 5; the first one counts.
  EXPECT_EQ(Pos("\\", text), 3);
  EXPECT_EQ(Pos("C", text), 1);
  EXPECT_EQ(Pos("x", text), 0);
  EXPECT_EQ(Pos(".", MakeText("")), 0);
}

// Positions count from 1, so deleting 2 from position 3 takes "cd" out of "abcdef". A count is
// limited to what is left, and a position past the end deletes nothing.
TEST(ShortText, DeleteAndKeepFirstAtTheEdges) {
  struct Case {
    const char* text;
    int pos, count;
    const char* expected;
  } cases[] = {
      {"abcdef", 1, 1, "bcdef"},  {"abcdef", 3, 2, "abef"},
      {"abcdef", 6, 1, "abcde"},  {"abcdef", 7, 1, "abcdef"},  // past the end
      {"abcdef", 4, 99, "abc"},  // runs past the end
      {"abcdef", 2, 0, "abcdef"}, {"", 1, 1, ""},
  };
  for (const Case& c : cases) {
    ShortText text = MakeText(c.text);
    Delete(text, c.pos, c.count);
    EXPECT_EQ(View(text), c.expected)
        << c.text << " " << c.pos << " " << c.count;
  }
  ShortText text = MakeText("abc");
  KeepFirst(text, 10);
  EXPECT_EQ(View(text), "abc");
  KeepFirst(text, 2);
  EXPECT_EQ(View(text), "ab");
}

TEST(ShortText, EqualityIsExact) {
  EXPECT_TRUE(MakeText("VELMOR.EXE") == MakeText("VELMOR.EXE"));
  EXPECT_FALSE(MakeText("VELMOR.EXE") == MakeText("velmor.exe"));
  EXPECT_FALSE(MakeText("a") == MakeText("a "));
  // Blanks count as characters, so a text is not padded before it is compared.
  EXPECT_FALSE(MakeText("") == MakeText("      "));
}
